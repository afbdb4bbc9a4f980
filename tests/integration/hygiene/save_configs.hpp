#pragma once

// The two configurations the save loop writes in turn. Both are large enough (a few hundred
// hotkeys) that writing one takes more than a single small write, so an interrupted save that
// wrote in place would show up as a short or mixed file.

#include <fmt/format.h>

#include <string>

#include "config/config.hpp"

namespace quennet::hygiene {

inline Config save_loop_config(int which) {
    Config c;
    c.broker.base_url = fmt::format("https://platform-{}.example.test", which);
    c.broker.client_id = which;
    c.account.id = fmt::format("acct-{}", which);
    c.account.allow_live = which == 1;
    c.theme = fmt::format("theme-{}", which);
    c.hotkeys.clear();
    for (int i = 0; i < 400; ++i)
        c.hotkeys.push_back({fmt::format("Alt+{}", i), which == 0 ? "limit_buy" : "limit_sell",
                             static_cast<double>(i + which), 0.25 * which});
    return c;
}

}  // namespace quennet::hygiene
