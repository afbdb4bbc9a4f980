// The real quennet-cli binary with QUENNET_DEBUG set, run through every command against the DXtrade
// and the TWS simulators: neither the password nor the session cookies nor the CSRF token may
// appear on standard output or standard error, in any escaped form, and the only file the
// program writes is its configuration (rewritten once, when the credentials move into the
// credential store).
//
// Each run gets fresh HOME, XDG_CONFIG_HOME, TMPDIR and working folders; afterwards every entry
// under them is listed, and strace shows every path the process (and its threads) tried to
// create, change or remove anywhere. The credential store is the session's Secret Service (see
// scripts/with-keyring.sh): its daemon keeps its files under its own HOME, outside these folders,
// and the program reaches it over D-Bus only.

#include <cctype>
#include <chrono>
#include <functional>
#include <iostream>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade_sim.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_entries.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "tws_gateway.hpp"
#include "write_trace.hpp"

namespace quennet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::read_text;
using testing::TempDir;

// The login. The password holds characters that JSON, TOML, URLs and cookies all escape, around a
// plain core that survives any of those escapes.
const std::string username = "hygiene.user";
const std::string password_core = "HygienePw7f3aQ";
const std::string password = password_core + "\"\\/\xC3\xA9\xE2\x82\xAC &=+%;";
const std::string csrf_token = "csrfHYG8c2e1d7b40";

std::string percent_encoded(std::string_view s, bool lower, bool plus_for_blank) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else if (c == ' ' && plus_for_blank)
            out += '+';
        else
            out += lower ? fmt::format("%{:02x}", c) : fmt::format("%{:02X}", c);
    }
    return out;
}

std::string toml_basic(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Every form of the password that a careless line could carry.
std::vector<std::string> password_forms() {
    const std::string json_plain = nlohmann::json(password).dump();
    const std::string json_ascii = nlohmann::json(password).dump(-1, ' ', true);
    std::string json_slash = json_plain;
    for (auto at = json_slash.find('/'); at != std::string::npos; at = json_slash.find('/', at + 2))
        json_slash.replace(at, 1, "\\/");
    auto inner = [](const std::string& quoted) { return quoted.substr(1, quoted.size() - 2); };
    return {password,
            password_core,
            inner(json_plain),
            inner(json_ascii),
            inner(json_slash),
            percent_encoded(password, false, false),
            percent_encoded(password, true, false),
            percent_encoded(password, false, true),
            toml_basic(password)};
}

// The secrets to look for in one run's output, each with what it is.
struct Secret {
    std::string what;
    std::string text;
};

std::vector<Secret> login_secrets() {
    std::vector<Secret> out;
    for (auto& form : password_forms()) out.push_back({"password form", form});
    out.push_back({"CSRF token", csrf_token});
    return out;
}

// The session cookie values the platform handed out, as the client sent them back.
std::vector<Secret> cookie_secrets(const sim::DxTradeSim& sim) {
    std::set<std::string> values;
    for (auto& r : sim.requests()) {
        auto header = r.header("Cookie");
        if (!header) continue;
        std::string_view rest = *header;
        while (!rest.empty()) {
            auto part = rest.substr(0, rest.find(';'));
            auto eq = part.find('=');
            if (eq != std::string_view::npos) {
                auto name = part.substr(0, eq);
                while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
                if (name == "JSESSIONID" || name == "DXTFID") values.emplace(part.substr(eq + 1));
            }
            if (part.size() == rest.size()) break;
            rest.remove_prefix(part.size() + 1);
        }
    }
    std::vector<Secret> out;
    for (auto& v : values) out.push_back({"session cookie", v});
    return out;
}

// Names the first line of `stream` that holds `secret`, or gives the empty text.
std::string leak_in(const std::string& stream, const std::string& secret) {
    auto at = stream.find(secret);
    if (at == std::string::npos) return {};
    auto begin = stream.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return stream.substr(begin, stream.find('\n', at) - begin);
}

void expect_no_secret(const std::string& label, const ProcessResult& r, const std::vector<Secret>& secrets) {
    for (auto& s : secrets) {
        ASSERT_FALSE(s.text.empty()) << s.what;
        EXPECT_EQ(leak_in(r.out, s.text), "") << label << ": " << s.what << " on standard output";
        EXPECT_EQ(leak_in(r.err, s.text), "") << label << ": " << s.what << " on standard error";
    }
}

// Fresh folders for one run: the configuration lives at <xdg>/quennet/config.toml, the program's
// default location when APPDATA is not set.
struct RunFolders {
    TempDir root;
    fs::path home = root.path() / "home";
    fs::path xdg = root.path() / "xdg";
    fs::path tmp = root.path() / "tmp";
    fs::path work = root.path() / "work";
    fs::path trace = root.path() / "trace.log";  // strace's own output, outside the watched folders
    fs::path config = xdg / "quennet" / "config.toml";

    explicit RunFolders(const std::string& config_text) {
        for (auto& d : {home, xdg / "quennet", tmp, work}) fs::create_directories(d);
        std::ofstream(config, std::ios::binary) << config_text;
    }

    // Every entry under the watched folders, as "<folder>/<relative path>".
    [[nodiscard]] std::set<std::string> entries() const {
        std::set<std::string> out;
        for (auto& [name, dir] : {std::pair{"home", home}, {"xdg", xdg}, {"tmp", tmp}, {"work", work}})
            for (auto& e : fs::recursive_directory_iterator(dir))
                out.insert(std::string(name) + "/" + fs::relative(e.path(), dir).string());
        return out;
    }
};

// A temporary file of the configuration's crash-safe save: ".config.toml." and a random suffix
// in the configuration's folder.
bool is_save_temp(const fs::path& p, const fs::path& config) {
    return p.parent_path() == config.parent_path() &&
           p.filename().string().starts_with("." + config.filename().string() + ".");
}

// One command of the binary under strace, in its own folders.
struct CliRun {
    std::string label;
    std::unique_ptr<RunFolders> folders;
    std::string command;
    ProcessResult result;
    std::vector<Secret> secrets;
    std::string config_before;
    std::map<std::string, std::optional<std::string>> env = {};  // on top of run_cli's own
};

ProcessResult run_cli(const RunFolders& f, const std::string& command,
                      const std::map<std::string, std::optional<std::string>>& env) {
    testing::ProcessOptions options;
    options.env["APPDATA"] = std::nullopt;
    options.env["HOME"] = f.home.string();
    options.env["XDG_CONFIG_HOME"] = f.xdg.string();
    options.env["TMPDIR"] = f.tmp.string();
    for (const char* v : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) options.env[v] = std::nullopt;
    options.env["QUENNET_DEBUG"] = "1";
    options.working_dir = f.work.string();
    options.timeout = 90s;
    for (auto& [k, v] : env) options.env[k] = v;
    std::vector<std::string> argv = {QUENNET_CLI_PATH, command};
    if (auto strace = hygiene::strace_binary(); !strace.empty()) argv = hygiene::traced(strace, f.trace, argv);
    return testing::run_process(argv, options);
}

// Runs every entry at the same time (each one waits on its broker's fixed pauses, not the CPU).
void run_all(std::vector<CliRun*> runs) {
    std::vector<std::future<ProcessResult>> running;
    for (auto* r : runs) {
        r->config_before = read_text(r->folders->config);
        running.push_back(std::async(std::launch::async, [r] { return run_cli(*r->folders, r->command, r->env); }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i]->result = running[i].get();
}

// Only the configuration was written: nothing new in the folders, and every writing call in the
// trace names the configuration or its save's temporary file (which `rewritten` allows).
void expect_only_config_written(const CliRun& r, bool rewritten) {
    const auto& f = *r.folders;
    EXPECT_EQ(f.entries(), (std::set<std::string>{"xdg/quennet", "xdg/quennet/config.toml"})) << r.label;
    if (!rewritten) {
        EXPECT_EQ(read_text(f.config), r.config_before) << r.label;
    }
    ASSERT_FALSE(hygiene::strace_binary().empty()) << "strace is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(fs::exists(f.trace)) << r.label << ": no trace";
    const auto writes = hygiene::file_writes(f.trace, f.work);
    if (rewritten) {
        // The trace does see writes: the rewrite's rename onto the configuration is in it.
        EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [&](auto& w) {
            return w.call.starts_with("rename") && w.new_path == f.config;
        })) << r.label;
    }
    for (auto& w : writes) {
        const bool config_or_temp = w.path == f.config || is_save_temp(w.path, f.config);
        const bool into_config = w.new_path.empty() || w.new_path == f.config;
        EXPECT_TRUE(rewritten && config_or_temp && into_config) << r.label << ": wrote " << w.path << " (" << w.line << ")";
    }
}

std::string dx_config(const sim::DxTradeSim& sim, bool with_login, const std::string& account = "5501") {
    testing::DxConfigFile file{.base_url = sim.base_url(), .account = account, .allow_live = false};
    if (with_login) {
        file.username = username;
        file.password = toml_basic(password);
    }
    return testing::config_text(file);
}

std::string ibkr_config(int port, bool with_login) {
    std::string text =
        fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\ngateway_address = \"127.0.0.1:{}\"\n", port);
    if (with_login) text += fmt::format("username = \"{}\"\npassword = \"{}\"\n", username, toml_basic(password));
    return text;
}

sim::DxScenario dx_scenario() {
    sim::DxScenario out = testing::dxtrade_scenario_file("probe.json");
    out.username = username;
    out.password = password;
    out.csrf_token = csrf_token;
    return out;
}

std::unique_ptr<sim::DxTradeSim> start_dx(sim::DxScenario scenario = dx_scenario()) {
    return testing::start_dxtrade_sim(std::move(scenario));
}

// The session's credential store, empty at the start, with whatever it held put back afterwards.
class SecretHygiene : public testing::CredentialEntriesTest {
protected:
    SecretHygiene() : CredentialEntriesTest("placeholder") {}
    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        (void)platform::delete_credential("username");
        (void)platform::delete_credential("password");
    }
};

// The password the platform received in a login body: proof that the secret was in play.
bool login_carried_password(const sim::DxTradeSim& sim) {
    for (auto& r : sim.requests())
        if (r.path == "/api/auth/login") {
            auto body = nlohmann::json::parse(r.body, nullptr, false);
            if (body.is_object() && body.value("password", "") == password) return true;
        }
    return false;
}

TEST_F(SecretHygiene, EveryCommandKeepsTheSecretsOutOfItsOutputAndWritesOnlyTheConfiguration) {
    const auto started = std::chrono::steady_clock::now();
    const char* commands[] = {"status", "accounts", "positions", "orders", "probe-history"};

    // DXtrade: one simulator per run, so each run's cookies are its own.
    std::vector<std::unique_ptr<sim::DxTradeSim>> dx_sims;
    std::vector<std::unique_ptr<sim::TwsGateway>> gateways;
    std::vector<CliRun> dx_runs, ib_runs;
    for (const char* command : commands) {
        auto& sim = dx_sims.emplace_back(start_dx());
        ASSERT_NE(sim, nullptr);
        const bool first = dx_runs.empty();
        dx_runs.push_back({fmt::format("dxtrade {}{}", command, first ? " (credentials in the file)" : ""),
                           std::make_unique<RunFolders>(dx_config(*sim, first)), command, {}, login_secrets(), {}});

        auto scenario = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/ibkr_cli.json");
        ASSERT_TRUE(scenario.has_value()) << scenario.error();
        auto& gateway = gateways.emplace_back(std::make_unique<sim::TwsGateway>(std::move(*scenario)));
        const int port = gateway->start(0).value_or(0);
        ASSERT_NE(port, 0);
        ib_runs.push_back({fmt::format("ibkr {}{}", command, first ? " (credentials in the file)" : ""),
                           std::make_unique<RunFolders>(ibkr_config(port, first)), command, {}, login_secrets(), {}});
    }

    // First the two runs that move the login from the file into the credential store, then the
    // rest, which read it from there. Beside the first DXtrade file lies a temporary file that a
    // killed save left an hour ago; the rewrite removes it.
    const fs::path stale = dx_runs[0].folders->config.parent_path() / ".config.toml.Ab12Cd";
    std::ofstream(stale) << "[broker]\n";
    fs::last_write_time(stale, fs::file_time_type::clock::now() - 1h);
    run_all({&dx_runs[0], &ib_runs[0]});
    EXPECT_EQ(platform::read_credential("password").value_or(""), password);
    EXPECT_EQ(platform::read_credential("username").value_or(""), username);
    std::vector<CliRun*> later;
    for (std::size_t i = 1; i < dx_runs.size(); ++i) later.insert(later.end(), {&dx_runs[i], &ib_runs[i]});
    run_all(later);

    for (std::size_t i = 0; i < dx_runs.size(); ++i) {
        auto& r = dx_runs[i];
        SCOPED_TRACE(r.label);
        ASSERT_FALSE(r.result.timed_out);
        EXPECT_EQ(r.result.exit_status, 0) << r.result.err;
        EXPECT_TRUE(login_carried_password(*dx_sims[i]));
        auto secrets = r.secrets;
        auto cookies = cookie_secrets(*dx_sims[i]);
        EXPECT_GE(cookies.size(), 2u);  // JSESSIONID and DXTFID
        secrets.insert(secrets.end(), cookies.begin(), cookies.end());
        expect_no_secret(r.label, r.result, secrets);
        expect_only_config_written(r, i == 0);
    }
    for (std::size_t i = 0; i < ib_runs.size(); ++i) {
        auto& r = ib_runs[i];
        SCOPED_TRACE(r.label);
        ASSERT_FALSE(r.result.timed_out);
        EXPECT_EQ(r.result.exit_status, 0) << r.result.err;
        expect_no_secret(r.label, r.result, r.secrets);
        expect_only_config_written(r, i == 0);
    }
    // The migrated files hold neither credential; the others were never rewritten.
    for (auto* r : {&dx_runs[0], &ib_runs[0]}) {
        const std::string text = read_text(r->folders->config);
        EXPECT_EQ(text.find(password_core), std::string::npos) << text;
        EXPECT_EQ(text.find(username), std::string::npos) << text;
    }
    std::cout << fmt::format("[hygiene] {} runs in {} ms\n", dx_runs.size() + ib_runs.size(),
                             std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   started)
                                 .count());
}

// Failed connects print the platform's answer or the client's own error, and the longer connects
// print more diagnostic lines; none of them may carry the login, the session cookies or the token.
TEST_F(SecretHygiene, FailedAndLongerConnectsKeepTheSecretsOutOfTheirMessages) {
    ASSERT_TRUE(platform::store_credential("username", username));
    ASSERT_TRUE(platform::store_credential("password", password));
    struct Case {
        std::string label;
        std::function<void(sim::DxScenario&)> scenario;
        std::function<void(sim::DxTradeSim&)> faults;
        int exit_status;
        std::string err_holds;
        std::string account = "5501";
        std::size_t streams = 0;  // stream connections the run must have made
    };
    const Case cases[] = {
        {"login rejected", [](sim::DxScenario& s) { s.password = "another"; }, [](sim::DxTradeSim&) {}, 1,
         "Login failed"},
        {"login answered 500", [](sim::DxScenario&) {},
         [](sim::DxTradeSim& s) { s.fail_endpoint("/api/auth/login", 500, "login service down"); }, 1,
         "HTTP 500 from"},
        {"stream refused", [](sim::DxScenario&) {},
         [](sim::DxTradeSim& s) { s.fail_endpoint("/client/connector", 403, "forbidden"); }, 1, "Connection failed"},
        {"account switch answered 500", [](sim::DxScenario&) {},
         [](sim::DxTradeSim& s) { s.fail_endpoint("/api/accounts/switch", 500, "switch broken"); }, 0,
         "[auth] switch_account got 500"},
        {"another account chosen, the stream opens again",
         [](sim::DxScenario& s) {
             s.accounts.push_back({{"id", 5502}, {"accountCode", "PAPER-5502"}, {"paperMoney", true},
                                   {"tradeAssetTypes", {"STOCK"}}, {"currency", "USD"}});
             s.metrics["5502"] = {{"equity", 1000.0}};
         },
         [](sim::DxTradeSim&) {}, 0, "[connect]", "5502", 2},
        {"no stock route yet, the settings are written",
         [](sim::DxScenario& s) { s.user_settings = nlohmann::json::object(); }, [](sim::DxTradeSim&) {}, 0,
         "[ws] Writing user settings"},
    };
    std::vector<std::unique_ptr<sim::DxTradeSim>> sims;
    std::vector<CliRun> runs;
    for (auto& c : cases) {
        auto scenario = dx_scenario();
        c.scenario(scenario);
        auto& sim = sims.emplace_back(start_dx(std::move(scenario)));
        ASSERT_NE(sim, nullptr);
        c.faults(*sim);
        runs.push_back({c.label, std::make_unique<RunFolders>(dx_config(*sim, false, c.account)), "status", {},
                        login_secrets(), {}});
    }
    std::vector<CliRun*> all;
    for (auto& r : runs) all.push_back(&r);
    run_all(all);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto& r = runs[i];
        SCOPED_TRACE(r.label);
        ASSERT_FALSE(r.result.timed_out);
        EXPECT_EQ(r.result.exit_status, cases[i].exit_status) << r.result.err;
        EXPECT_NE(r.result.err.find(cases[i].err_holds), std::string::npos) << r.result.err;
        EXPECT_TRUE(login_carried_password(*sims[i]));
        EXPECT_GE(sims[i]->tracking_ids().size(), cases[i].streams);
        auto secrets = r.secrets;
        auto cookies = cookie_secrets(*sims[i]);
        secrets.insert(secrets.end(), cookies.begin(), cookies.end());
        expect_no_secret(r.label, r.result, secrets);
        expect_only_config_written(r, false);
    }
}

// A configuration that cannot be read, or a credential store that cannot be reached, ends the run
// with a message about the file or the store, never with the password the file holds.
TEST_F(SecretHygiene, ConfigurationAndCredentialStoreFailuresKeepThePasswordOutOfTheirMessages) {
    const std::string head = "[broker]\nbase_url = \"http://127.0.0.1:9\"\nusername = \"" + username + "\"\n";
    struct Case {
        std::string label;
        std::string config;
        std::map<std::string, std::optional<std::string>> env;
        std::string err_holds;
    };
    const Case cases[] = {
        {"unquoted password", head + "password = " + password_core + "\n", {}, "Failed to parse"},
        {"unterminated password", head + "password = \"" + password_core + "\n", {}, "Failed to parse"},
        {"bad escape in password", head + "password = \"" + password_core + "\\q\"\n", {}, "Failed to parse"},
        {"text after password", head + "password = \"" + password_core + "\" x\n", {}, "Failed to parse"},
        {"password given twice", head + "password = \"" + toml_basic(password) + "\"\npassword = \"" + toml_basic(password) + "\"\n", {},
         "Failed to parse"},
        {"password in the wrong key", head + "client_id = \"" + toml_basic(password) + "\"\n", {}, "Failed to parse"},
        {"password not UTF-8", head + "password = \"" + password_core + "\xff\"\n", {}, "valid UTF-8"},
        // The move into the store fails quietly, the file keeps the login, and the connect cannot
        // read it from the store.
        {"credential store unreachable", head + "password = \"" + toml_basic(password) + "\"\n",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quennet-hygiene-bus"}},
         "Failed to load username from keyring"},
    };
    std::vector<CliRun> runs;
    for (auto& c : cases)
        runs.push_back({c.label, std::make_unique<RunFolders>(c.config), "status", {}, login_secrets(), {}, c.env});
    std::vector<CliRun*> all;
    for (auto& r : runs) all.push_back(&r);
    run_all(all);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto& r = runs[i];
        SCOPED_TRACE(r.label);
        ASSERT_FALSE(r.result.timed_out);
        EXPECT_EQ(r.result.exit_status, 1) << r.result.err;
        EXPECT_NE(r.result.err.find(cases[i].err_holds), std::string::npos) << r.result.err;
        expect_no_secret(r.label, r.result, r.secrets);
        expect_only_config_written(r, false);
    }
}

}  // namespace
}  // namespace quennet
