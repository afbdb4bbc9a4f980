#pragma once

#include <string>
#include <utility>

#include "keys/key.hpp"

namespace quennet::tui {

// The account the terminal trades on, as arming needs to know it.
struct ArmingAccount {
    std::string id;
    bool live = false;         // not known to be a paper account
    bool live_switch = false;  // --live on the command line
    bool allow_live = false;   // allow_live in the configuration
};

// SAFE or ARMED, and the confirmation that arms. The terminal starts SAFE, where a hotkey fills a
// ticket; ARMED, a hotkey sends at once. F2 asks to arm: a paper account arms on a "y"; a live one
// only with both --live and allow_live, on its id's last four characters typed (the whole id when
// it is shorter; letters in either case). While the confirmation is asked, every key goes to it.
// F2 again, or Esc twice in a row, disarms.
class Arming {
public:
    explicit Arming(ArmingAccount account) : account_(std::move(account)) {}

    enum class State { Safe, Confirming, Armed };

    // What a key did: whether it was the arming's (taken: no other part of the terminal acts on
    // it), and the line to show (empty: none).
    struct Reply {
        bool taken = false;
        std::string message;

        bool operator==(const Reply&) const = default;
    };

    // A key, before anything else of the terminal acts on it. Esc counts toward disarming only
    // when no earlier part took it (the loop passes it on with esc_taken: a search field closed, a
    // ticket dropped).
    [[nodiscard]] Reply key(const Key& key, bool esc_taken = false);

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] bool armed() const { return state_ == State::Armed; }
    // The confirmation has the focus: no hotkey acts.
    [[nodiscard]] bool confirming() const { return state_ == State::Confirming; }
    // The characters typed into the confirmation so far.
    [[nodiscard]] const std::string& typed() const { return typed_; }

    // Back to SAFE (the connection lost, the account switched), with no text.
    void disarm();

    // A key that went elsewhere (a text field's, a hotkey): an Esc before it no longer counts.
    void other_key() { esc_once_ = false; }

private:
    [[nodiscard]] Reply ask_to_arm();
    [[nodiscard]] Reply confirm(const Key& key);
    [[nodiscard]] std::string expected_characters() const;

    ArmingAccount account_;
    State state_ = State::Safe;
    std::string typed_;
    bool esc_once_ = false;
};

}  // namespace quennet::tui
