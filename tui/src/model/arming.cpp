#include "model/arming.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quennet::tui {
namespace {

constexpr std::size_t kLiveCharacters = 4;

// Letters of an id are typed in either case (Caps Lock, an id shown in upper case).
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Arming::expected_characters() const {
    const std::string& id = account_.id;
    return id.size() <= kLiveCharacters ? id : id.substr(id.size() - kLiveCharacters);
}

void Arming::disarm() {
    state_ = State::Safe;
    typed_.clear();
    esc_once_ = false;
}

Arming::Reply Arming::key(const Key& key, bool esc_taken) {
    if (state_ == State::Confirming) return confirm(key);
    const bool esc = key == named_key(NamedKey::Escape);
    const bool esc_before = esc_once_;
    esc_once_ = esc && !esc_taken && state_ == State::Armed;
    if (key == named_key(NamedKey::F2)) {
        if (state_ == State::Armed) {
            disarm();
            return {true, "SAFE: a hotkey fills a ticket"};
        }
        return ask_to_arm();
    }
    if (esc_once_ && esc_before) {
        disarm();
        return {true, "SAFE: a hotkey fills a ticket"};
    }
    if (esc_once_) return {true, "Esc again disarms"};
    return {};
}

Arming::Reply Arming::ask_to_arm() {
    if (!account_.live) {
        state_ = State::Confirming;
        return {true, fmt::format("Arm paper account {}? Hotkeys will send at once. Type y to arm", account_.id)};
    }
    if (!account_.live_switch || !account_.allow_live) {
        const char* missing = !account_.live_switch && !account_.allow_live ? "--live and allow_live"
                              : !account_.live_switch                       ? "--live"
                                                                            : "allow_live";
        return {true, fmt::format("Not armed: {} is a live account: arming it needs --live as well as allow_live, "
                                  "and {} {} not set",
                                  account_.id, missing, !account_.live_switch && !account_.allow_live ? "are" : "is")};
    }
    state_ = State::Confirming;
    return {true, fmt::format("Arm LIVE account {}? Hotkeys will send at once. Type the last {} characters of its "
                              "id to arm",
                              account_.id, expected_characters().size())};
}

Arming::Reply Arming::confirm(const Key& key) {
    const bool plain = key.character != 0 && !key.ctrl && !key.alt;
    if (!account_.live) {
        if (plain && (key.character == U'y' || key.character == U'Y')) {
            state_ = State::Armed;
            return {true, fmt::format("ARMED: a hotkey sends at once to {}", account_.id)};
        }
        disarm();
        return {true, "Not armed"};
    }
    if (key == named_key(NamedKey::Backspace)) {
        if (!typed_.empty()) typed_.pop_back();
        return {true, ""};
    }
    if (!plain || key.character > 0x7e) {
        disarm();
        return {true, "Not armed"};
    }
    typed_.push_back(static_cast<char>(key.character));
    const std::string expected = expected_characters();
    if (typed_.size() < expected.size()) return {true, ""};
    if (std::ranges::equal(typed_, expected, [](char a, char b) { return lower(a) == lower(b); })) {
        typed_.clear();
        state_ = State::Armed;
        return {true, fmt::format("ARMED: a hotkey sends at once to LIVE account {}", account_.id)};
    }
    const std::string typed = typed_;
    disarm();
    return {true, fmt::format("Not armed: \"{}\" is not the end of {}", typed, account_.id)};
}

}  // namespace quennet::tui
