#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace quennet::dxtrade {

// Every fixed wait and time-out of the DXtrade connector. The defaults are the product's values;
// tests shorten them through the library API.
struct DxTradeOptions {
    using ms = std::chrono::milliseconds;

    // HTTP client: connect time-out of every request.
    ms http_connect_timeout{30000};
    // HTTP client: a request whose answer stalls (nothing arrives) for this long fails.
    ms http_idle_timeout{30000};
    // Stream: TCP connect, TLS and upgrade together.
    ms stream_connect_timeout{30000};
    // Stream connect wait: phase one (until ACCOUNTS), phase two (after ACCOUNTS), and the read
    // time-out of the stream while the connect sequence owns it.
    ms first_burst_wait{12000};
    ms after_accounts_wait{3000};
    ms connect_read_timeout{15000};
    // Account switch: sleep after the request, then a drain of the stream with its own read time-out.
    ms switch_sleep{2000};
    ms drain_duration{2000};
    ms drain_read_timeout{500};
    // Sleep after the SAVE_USER_SETTINGS message went out.
    ms settings_write_sleep{500};
    // Read time-out of the event-stream reader thread; each expiry delivers one Idle event.
    ms event_read_timeout{5000};

    // Told what the connect sequence waits for next ("Logging in", "Opening the stream", ...)
    // before each step; empty: nobody is told.
    std::function<void(std::string_view)> progress;

    // Extra trust anchors (PEM file) for HTTPS and WSS on top of the system's; empty: none.
    std::string ca_file;
};

}  // namespace quennet::dxtrade
