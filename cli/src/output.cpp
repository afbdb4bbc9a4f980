#include "output.hpp"

#include <iostream>

#include <fmt/format.h>

namespace quennet::cli {
namespace {

// {"error": {"kind": kind, "message": text, extra members...}} and a newline.
std::string error_object(const char* kind, const std::string& text, const JsonMembers& extra) {
    std::string line;
    JsonWriter json(line);
    json.begin_object();
    json.key("error");
    json.begin_object();
    json.member("kind", kind);
    json.member("message", text);
    if (extra) extra(json);
    json.end_object();
    json.end_object();
    line += '\n';
    return line;
}

}  // namespace

const char* failure_name(Failure failure) {
    switch (failure) {
        case Failure::Usage: return "usage";
        case Failure::Config: return "config";
        case Failure::Credentials: return "credentials";
        case Failure::Connection: return "connection";
        case Failure::Login: return "login";
        case Failure::AccountGuard: return "account_guard";
        case Failure::ReadFailed: return "read_failed";
        case Failure::BrokerRejected: return "broker_rejected";
        case Failure::Timeout: return "timeout";
        case Failure::Output: return "output";
        case Failure::Refused: return "refused";
        case Failure::StateUnknown: return "state_unknown";
        case Failure::Journal: return "journal";
    }
    return "connection";
}

int exit_status(Failure failure) {
    if (failure == Failure::Usage) return 2;
    return failure == Failure::StateUnknown ? kStateUnknownStatus : 1;
}

int report_failure(std::ostream& err, bool json, Failure failure, const std::string& text, const JsonMembers& extra) {
    if (!json) {
        err << text << '\n' << std::flush;
    } else {
        err << error_object(failure_name(failure), text, extra) << std::flush;
    }
    return exit_status(failure);
}

int report_usage_failure(std::ostream& err, bool json, const std::string& what, const std::string& shown) {
    err << shown << std::flush;
    if (json) return report_failure(err, json, Failure::Usage, what);
    return exit_status(Failure::Usage);
}

Failure connect_failure(const CoreError& error) {
    switch (error.step()) {
        case ErrorStep::Config: return Failure::Config;
        case ErrorStep::Credentials: return Failure::Credentials;
        case ErrorStep::Connection: return Failure::Connection;
        case ErrorStep::Login: return Failure::Login;
        case ErrorStep::AccountGuard: return Failure::AccountGuard;
        case ErrorStep::ReadFailed: return Failure::ReadFailed;
        case ErrorStep::BrokerRejected: return Failure::BrokerRejected;
        case ErrorStep::Timeout: return Failure::Timeout;
        case ErrorStep::OrderStateUnknown: return Failure::StateUnknown;
        case ErrorStep::Unknown: break;
    }
    switch (error.kind()) {
        case ErrorKind::Config: return Failure::Config;
        case ErrorKind::Login: return Failure::Login;
        case ErrorKind::LiveAccountGuard: return Failure::AccountGuard;
        case ErrorKind::Http:
        case ErrorKind::WebSocket:
        case ErrorKind::Json:
        case ErrorKind::Io: return Failure::Connection;
    }
    return Failure::Connection;
}

Failure operation_failure(const CoreError& error) {
    if (error.step() != ErrorStep::Unknown) return connect_failure(error);
    // The broker answered with an error status.
    if (error.kind() == ErrorKind::Http && error.http_status()) return Failure::BrokerRejected;
    if (error.kind() == ErrorKind::Json || error.kind() == ErrorKind::Config) return Failure::BrokerRejected;
    if (error.kind() == ErrorKind::LiveAccountGuard) return Failure::AccountGuard;
    return Failure::Connection;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (fault_) return traits_type::eof();
    pending_.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize OutputBuffer::xsputn(const char* s, std::streamsize n) {
    if (fault_) return 0;
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
}

int OutputBuffer::sync() {
    if (fault_) {
        pending_.clear();
        return -1;
    }
    if (pending_.empty()) return 0;
    auto written = platform::write_output(pending_);
    pending_.clear();
    if (!written) {
        fault_ = std::move(written.error());
        return -1;
    }
    return 0;
}

std::ostream& Output::notes() {
    if (json_) return std::cerr;
    return out_;
}

void Output::document(const JsonMembers& members) {
    std::string& text = buffer_.pending();
    JsonWriter json(text, [this] { flush(); }, kDocumentPiece);
    json.begin_object();
    members(json);
    json.end_object();
    text += '\n';
    flush();
}

bool Output::flush() {
    out_.flush();
    return !broken();
}

std::optional<std::string> Output::fault_reason() const {
    const auto& fault = buffer_.fault();
    if (!fault) return std::nullopt;
    return fault->reason;
}

int Output::fail(Failure failure, const std::string& text, const JsonMembers& extra) {
    // What the command printed before it failed goes out first.
    flush();
    if (failure == Failure::StateUnknown && broken()) fault_told_ = true;
    return report_failure(std::cerr, json_, failure, text, extra);
}

int Output::finish(int status) {
    flush();
    const auto& fault = buffer_.fault();
    if (!fault) return status;
    // An order in an unknown state keeps saying so.
    if (fault->reader_gone) return status == kStateUnknownStatus ? status : 0;
    if (status == kStateUnknownStatus && fault_told_) return status;
    const int failed = report_failure(std::cerr, json_, Failure::Output,
                                      fmt::format("Failed to write output: {}", fault->reason));
    return status == kStateUnknownStatus ? status : failed;
}

}  // namespace quennet::cli
