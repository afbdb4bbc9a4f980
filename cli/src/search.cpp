#include "search.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "records_json.hpp"

namespace quennet::cli {
namespace {

const std::string kNone = "-";

const std::string& or_none(const std::optional<std::string>& value) { return value ? *value : kNone; }

// The instrument the connection's snapshot describes under this symbol, if any.
const Instrument* known_instrument(const AccountState& state, const std::optional<std::string>& symbol) {
    if (!symbol) return nullptr;
    for (const auto& instrument : state.instruments)
        if (instrument.symbol == symbol) return &instrument;
    return nullptr;
}

}  // namespace

int run_search(Connection& connection, const std::string& text, Output& output) {
    auto matches = connection.broker->search_symbols(text);
    if (!matches) {
        return output.fail(operation_failure(matches.error()),
                           fmt::format("Search failed: {}", matches.error().display()));
    }
    if (output.json()) {
        output.document([&](JsonWriter& json) {
            document_head(json, "search");
            json.member("query", text);
            json.key("matches");
            json.begin_array();
            for (const auto& match : *matches) {
                json.begin_object();
                write_members(json, match);
                json.key("instrument");
                if (const Instrument* instrument = known_instrument(connection.state, match.symbol)) {
                    write_record(json, *instrument);
                } else {
                    json.value(nullptr);
                }
                json.end_object();
            }
            json.end_array();
        });
        return 0;
    }
    std::ostream& out = output.out();
    out << fmt::format("{:<12} {:<12} {:<10} {}\n", "Symbol", "Type", "Id", "Description");
    out << std::string(60, '-') << "\n";
    for (const auto& match : *matches) {
        out << fmt::format("{:<12} {:<12} {:<10} {}\n", or_none(match.symbol), or_none(match.instrument_type),
                           or_none(match.id), or_none(match.description));
    }
    output.flush();
    return 0;
}

namespace {

class SearchCommand : public Command {
public:
    void add_options(CLI::App& subcommand) override {
        subcommand.add_option("text", text_, "Text the symbols or their descriptions hold")->required();
    }
    int run(CommandContext& context) override { return run_search(context.connection, text_, context.output); }

private:
    std::string text_;
};

}  // namespace

std::unique_ptr<Command> make_search_command() { return std::make_unique<SearchCommand>(); }

}  // namespace quennet::cli
