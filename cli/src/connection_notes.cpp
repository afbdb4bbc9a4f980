#include "connection_notes.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "json_writer.hpp"
#include "records_json.hpp"

namespace quennet::cli {
namespace {

long long whole_seconds(std::chrono::milliseconds duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

}  // namespace

void add_reconnect_option(CLI::App& subcommand, unsigned& seconds) {
    subcommand
        .add_option("--reconnect-for", seconds,
                    "With --watch: how long to keep trying when the connection is lost (0: end at once)")
        ->option_text("SECONDS")
        ->default_val(kDefaultReconnectSeconds)
        ->check(CLI::Range(0u, 86'400u));
}

std::string lost_note(const std::string& reason, std::chrono::milliseconds reconnect_for) {
    return fmt::format("\n! Connection lost: {}. Trying to reconnect for up to {} s...\n", reason,
                       whole_seconds(reconnect_for));
}

std::string restored_note() { return "! Connection restored.\n"; }

std::string connection_document(const char* command, bool lost, const std::string& reason,
                                std::chrono::milliseconds reconnect_for) {
    std::string line;
    JsonWriter json(line);
    json.begin_object();
    document_head(json, command);
    json.key("connection");
    json.begin_object();
    json.member("state", lost ? "lost" : "restored");
    json.key("reason");
    if (lost) {
        json.value(reason);
    } else {
        json.value(nullptr);
    }
    json.key("reconnect_for");
    if (lost) {
        json.value(static_cast<std::int64_t>(whole_seconds(reconnect_for)));
    } else {
        json.value(nullptr);
    }
    json.end_object();
    json.end_object();
    line += '\n';
    return line;
}

std::string lost_for_good(const LiveNext& failed, std::chrono::milliseconds reconnect_for) {
    if (!failed.last_error) return fmt::format("Connection lost: {}.", failed.reason);
    return fmt::format("Connection lost: {}. No connection within {} s: {}", failed.reason,
                       whole_seconds(reconnect_for), *failed.last_error);
}

}  // namespace quennet::cli
