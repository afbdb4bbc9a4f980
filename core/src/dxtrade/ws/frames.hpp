#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/container/small_vector.hpp>

namespace quennet::dxtrade {

// What one text frame of the stream holds once split. The message texts point into the frame
// given to `split` or into the splitter (for a message completed from earlier frames): they stay
// valid until the next `split` call on the same splitter and while the frame text lives.
struct FrameParts {
    std::optional<std::string> tracking_id;  // at most one per frame
    // Message texts in frame order (JSON or not); most frames hold one, kept without an allocation.
    boost::container::small_vector<std::string_view, 1> messages;
};

// Cuts the stream's text frames into message texts (Atmosphere's TrackMessageSize framing).
//
// A frame is a sequence of "<length>|<message>" units, the length counted in UTF-16 code units.
// Each message is cut by its length, so a '|' inside a message stays in it. A message that runs
// past the end of its frame is completed from the following frames of the same connection (at
// most `kMaxHeld` bytes are held). The handshake message "<uuid>|<interval>|<padding>|" and any
// text without a length prefix are split at every '|': empty parts and all-digit parts are
// skipped, the first part shaped like a tracking id is the frame's tracking id, and every other
// part is a message text. One splitter per connection.
class FrameSplitter {
public:
    static constexpr std::size_t kMaxHeld = 16u * 1024u * 1024u;

    [[nodiscard]] FrameParts split(std::string_view frame);

    // How many bytes of memory follow `message` inside the splitter's own storage when it was
    // completed there by the last `split` (at least 64 then); 0 for any other text.
    [[nodiscard]] std::size_t room_after(std::string_view message) const;

    // True while the start of a message waits for the rest of it.
    [[nodiscard]] bool holding() const { return missing_units_ > 0; }

private:
    std::string held_;
    std::string completed_;  // the last message completed from several frames
    std::size_t missing_units_ = 0;
};

// 36 characters, each one of '-', 0-9, A-F, a-f.
[[nodiscard]] bool is_tracking_id(std::string_view part);

// Length of UTF-8 text in UTF-16 code units (2 for each code point at or above U+10000).
[[nodiscard]] std::size_t utf16_length(std::string_view text);

}  // namespace quennet::dxtrade
