#pragma once

// The local DXtrade simulator in tests: starting it, its scenario files, the requests it received,
// and the configuration and short waits of a connect against it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "dxtrade/options.hpp"
#include "dxtrade_sim.hpp"

namespace quennet::testing {

// Starts the simulator on a free loopback port. One that does not start fails the test and gives null.
std::unique_ptr<sim::DxTradeSim> start_dxtrade_sim(sim::DxScenario scenario, sim::DxSimOptions options = {});

// A scenario file of sim/scenarios/dxtrade, by name. One that cannot be read fails the test and
// gives an empty scenario.
sim::DxScenario dxtrade_scenario_file(std::string_view name);

// The requests the simulator received for `path` (any method), in arrival order.
std::vector<sim::SimRequest> requests_to(const sim::DxTradeSim& sim, std::string_view path);

// A configuration naming the platform at `base_url` and the account to use (none: the one the
// platform reports as current).
Config dxtrade_config(std::string base_url, std::optional<std::string> account = std::nullopt,
                      bool allow_live = false);

// The lines of a configuration file for a DXtrade platform: each value that is set gives one.
struct DxConfigFile {
    std::string base_url;
    std::optional<std::string> username;
    std::optional<std::string> password;  // written as given: TOML escapes are the caller's
    std::optional<std::string> account;
    std::optional<bool> allow_live;
};
std::string config_text(const DxConfigFile& file);

// The connector's waits and time-outs, short enough for a simulator on loopback.
dxtrade::DxTradeOptions short_waits();

}  // namespace quennet::testing
