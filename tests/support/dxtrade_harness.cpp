#include "support/dxtrade_harness.hpp"

#include <chrono>
#include <utility>

#include <gtest/gtest.h>

namespace quennet::testing {

using namespace std::chrono_literals;

std::unique_ptr<sim::DxTradeSim> start_dxtrade_sim(sim::DxScenario scenario, sim::DxSimOptions options) {
    auto started = sim::DxTradeSim::start(std::move(scenario), options);
    if (!started) {
        ADD_FAILURE() << "the DXtrade simulator did not start: " << started.error();
        return nullptr;
    }
    return std::move(*started);
}

sim::DxScenario dxtrade_scenario_file(std::string_view name) {
    auto scenario = sim::DxScenario::from_file(std::string(QUENNET_SOURCE_DIR "/sim/scenarios/dxtrade/") += name);
    if (!scenario) {
        ADD_FAILURE() << scenario.error();
        return {};
    }
    return std::move(*scenario);
}

std::vector<sim::SimRequest> requests_to(const sim::DxTradeSim& sim, std::string_view path) {
    std::vector<sim::SimRequest> out;
    for (auto& r : sim.requests())
        if (r.path == path) out.push_back(r);
    return out;
}

Config dxtrade_config(std::string base_url, std::optional<std::string> account, bool allow_live) {
    Config c;
    c.broker.base_url = std::move(base_url);
    c.account.id = std::move(account);
    c.account.allow_live = allow_live;
    return c;
}

std::string config_text(const DxConfigFile& file) {
    auto line = [](std::string_view key, std::string_view value) {
        return std::string(key) + " = \"" + std::string(value) + "\"\n";
    };
    std::string text = "[broker]\n" + line("broker_type", "dxtrade") + line("base_url", file.base_url);
    if (file.username) text += line("username", *file.username);
    if (file.password) text += line("password", *file.password);
    text += "\n[account]\n";
    if (file.account) text += line("id", *file.account);
    if (file.allow_live) text += std::string("allow_live = ") + (*file.allow_live ? "true" : "false") + "\n";
    return text;
}

dxtrade::DxTradeOptions short_waits() {
    return {.http_connect_timeout = 2s,
            .stream_connect_timeout = 2s,
            .first_burst_wait = 2s,
            .after_accounts_wait = 100ms,
            .switch_sleep = 50ms,
            .drain_duration = 100ms,
            .drain_read_timeout = 50ms,
            .settings_write_sleep = 50ms,
            .event_read_timeout = 200ms};
}

}  // namespace quennet::testing
