#pragma once

#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "broker/core_error.hpp"
#include "json_writer.hpp"
#include "platform/console.hpp"

namespace quennet::cli {

// Why a command failed, as the error object of the JSON mode names it.
enum class Failure {
    Usage,
    Config,
    Credentials,
    Connection,
    Login,
    AccountGuard,
    ReadFailed,
    BrokerRejected,
    Timeout,
    Output,
    Refused,       // an order the command's own checks stopped before anything was sent
    StateUnknown,  // an order that may have been placed: exit status 3
    Journal,       // the order journal could not be read or written
};

// The exit status of an order that may have been placed although nothing confirms it.
inline constexpr int kStateUnknownStatus = 3;

// "usage", "config", ..., "output".
[[nodiscard]] const char* failure_name(Failure failure);

// The exit status of a command that failed so: 2 for a usage error, 3 for an order whose state is
// unknown, else 1.
[[nodiscard]] int exit_status(Failure failure);

// The one way a command's failure is told, whichever part of the program meets it: `text` (one or
// more lines, without the last newline) on `err` in text mode, or in JSON mode the error object
// {"error": {"kind": ..., "message": text, extra members...}} as one line. Returns exit_status.
int report_failure(std::ostream& err, bool json, Failure failure, const std::string& text,
                   const JsonMembers& extra = {});

// A usage error: `shown` (the error line with the usage help a user needs) on `err` in both modes,
// then in JSON mode the error object with `what` as its message. Returns exit_status(Usage).
int report_usage_failure(std::ostream& err, bool json, const std::string& what, const std::string& shown);

// The failure a connect sequence's error stands for: the step it is tagged with, else its kind.
[[nodiscard]] Failure connect_failure(const CoreError& error);

// The failure a broker operation's error stands for once connected: an HTTP answer with an error
// status is the broker's refusal; anything else is the connection's.
[[nodiscard]] Failure operation_failure(const CoreError& error);

// Standard output in whole writes: what is written collects until a flush, which hands it to the
// system at once (a JSON document longer than Output::kDocumentPiece in pieces of about that size). The first failed write is kept; everything after it is dropped.
class OutputBuffer : public std::streambuf {
public:
    [[nodiscard]] const std::optional<platform::OutputFault>& fault() const { return fault_; }
    // What is written and not yet flushed, to append to in place of the stream functions (the
    // stream keeps nothing of its own back). Once a write has failed, the next flush drops it.
    [[nodiscard]] std::string& pending() { return pending_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::string pending_;
    std::optional<platform::OutputFault> fault_;
};

// The one way every command prints: a text report or, with --json, one JSON document, and one way
// to fail (a text line, or in JSON mode one error object as the last line of standard error).
class Output {
public:
    explicit Output(bool json) : json_(json), out_(&buffer_) {}

    [[nodiscard]] bool json() const { return json_; }
    // The command's output on standard output.
    [[nodiscard]] std::ostream& out() { return out_; }
    // Where a line goes that the text mode shows with the report ("Connecting to ..."): standard
    // output in text mode, standard error in JSON mode, which keeps standard output for the document.
    [[nodiscard]] std::ostream& notes();

    // Writes one JSON document, an object whose members `members` writes straight into what goes
    // out, and a newline, then flushes. A long document is handed to the system whenever another
    // kDocumentPiece bytes of it are written, at the end of an object: the memory it takes stays
    // small and is used again.
    void document(const JsonMembers& members);
    static constexpr std::size_t kDocumentPiece = 64 * 1024;
    // Flushes; false once a write to standard output has failed.
    bool flush();
    // True once standard output is gone or broken: a command following a stream stops then.
    [[nodiscard]] bool broken() const { return buffer_.fault().has_value(); }
    // Why standard output is broken ("No space left on device"), once it is.
    [[nodiscard]] std::optional<std::string> fault_reason() const;

    // Reports a failure on standard error (report_failure) after flushing what the command
    // printed before it. Returns the exit status.
    int fail(Failure failure, const std::string& text, const JsonMembers& extra = {});

    // The exit status of a command that returned `status`, once its output is flushed: a reader
    // that closed the pipe ends the program quietly with 0 (an order in an unknown state keeps 3); any
    // other failed write is a failure. An order in an unknown state reported after the fault has
    // told it (its message names it): that report stays the one error line.
    int finish(int status);

private:
    bool json_;
    bool fault_told_ = false;
    OutputBuffer buffer_;
    std::ostream out_;
};

}  // namespace quennet::cli
