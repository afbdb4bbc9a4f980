#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/container/small_vector.hpp>
#include <simdjson.h>

namespace quennet::dxtrade {

// What one text frame of the stream holds once split. The message texts point into the frame
// given to `split` or into the splitter (for a message completed from earlier frames): they stay
// valid until the next `split` call on the same splitter and while the frame text lives. Each
// text knows how much readable memory follows it (the rest of the frame and the frame's own
// padding, or the splitter's), so the JSON parser can read it where it lies.
struct FrameParts {
    std::optional<std::string> tracking_id;  // at most one per frame
    // Message texts in frame order (JSON or not); most frames hold one, kept without an allocation.
    boost::container::small_vector<simdjson::padded_string_view, 1> messages;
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

    // A message completed from several frames is held with at least this much room after it.
    static constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;

    [[nodiscard]] FrameParts split(simdjson::padded_string_view frame);
    // A frame with nothing known to be readable after it.
    [[nodiscard]] FrameParts split(std::string_view frame) {
        return split(simdjson::padded_string_view(frame, frame.size()));
    }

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
