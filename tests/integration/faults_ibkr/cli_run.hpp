#pragma once

// The real quennet-cli binary against an in-process TWS gateway simulator, with a configuration
// file naming it; runs are timed so that tests can bound them.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "tws_gateway.hpp"

namespace quennet::faults {

using namespace std::chrono_literals;

inline sim::TwsScenario cli_scenario() {
    auto s = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/ibkr_cli.json");
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? *s : sim::TwsScenario{};
}

// Runs quennet-cli with this configuration and command, without the user's environment for
// configuration, keyring and debug lines; kills it after 60 seconds.
testing::ProcessResult run_cli(const std::string& config_path, const std::string& command);

struct CliAgainstGateway {
    explicit CliAgainstGateway(sim::TwsScenario scenario) : gateway(std::move(scenario)) {
        port = gateway.start(0).value_or(0);
        EXPECT_NE(port, 0);
        address = fmt::format("127.0.0.1:{}", port);
        config_path = dir.write("config.toml", fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\n"
                                                           "gateway_address = \"{}\"\n",
                                                           address))
                          .string();
    }

    [[nodiscard]] testing::ProcessResult run(const std::string& command) const { return run_cli(config_path, command); }

    testing::TempDir dir;
    sim::TwsGateway gateway;
    int port = 0;
    std::string address;
    std::string config_path;
};

}  // namespace quennet::faults
