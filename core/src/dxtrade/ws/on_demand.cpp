#include "dxtrade/ws/on_demand.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <simdjson.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define QUENNET_SCAN_SSE2 1
#endif

#include "dxtrade/ws/envelope.hpp"
#include "platform/debug.hpp"

namespace quennet::dxtrade {
namespace {

// Room the per-thread record parser keeps; it is cut back to this after a bigger record.
constexpr std::size_t kParserCapacity = 64 * 1024;

// The records of a list are parsed one at a time into a small tree, with the nesting the whole
// text's tree would leave them (each lies two levels down: envelope, then list).
constexpr std::size_t kRecordDepth = kMaxJsonDepth - 2;

simdjson::dom::parser& record_parser() {
    thread_local simdjson::dom::parser p = [] {
        simdjson::dom::parser made;
        if (made.allocate(kParserCapacity, kRecordDepth) != simdjson::SUCCESS) {
            // Out of memory: the parse reports it and the tree reader takes over.
        }
        return made;
    }();
    return p;
}

void trim_record_parser() {
    if (record_parser().capacity() > kParserCapacity &&
        record_parser().allocate(kParserCapacity, kRecordDepth) != simdjson::SUCCESS) {
        // Out of memory: the next parse reports it.
    }
}

// --- the scan ----------------------------------------------------------------------------------
//
// The text is looked at 64 bytes at a time: one bit per byte for quotes, backslashes, opening
// ('{', '[') and closing ('}', ']') brackets. Escaped characters and string contents are masked
// off, so what is left are the brackets of the JSON structure, which are all the scan needs to
// find where each record of a list begins and ends. Nothing here checks that the text is valid
// JSON: every byte of it is later parsed by simdjson (the records one by one, the envelope
// around the list) or checked by hand (what lies between the records).

struct Block {
    std::uint64_t quote = 0;
    std::uint64_t backslash = 0;
    std::uint64_t open = 0;
    std::uint64_t close = 0;
};

// '{' and '[' differ only in bit 5, as do '}' and ']'.
constexpr unsigned char kOpen = '{';
constexpr unsigned char kClose = '}';
static_assert(('[' | 0x20) == kOpen && (']' | 0x20) == kClose);

#ifdef QUENNET_SCAN_SSE2
Block classify(const char* p) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8(static_cast<char>(kOpen));
    const __m128i close = _mm_set1_epi8(static_cast<char>(kClose));
    Block b;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i folded = _mm_or_si128(v, bit5);
        const int shift = 16 * i;
        b.quote |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote))))
                   << shift;
        b.backslash |=
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash))))
            << shift;
        b.open |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, open))))
                  << shift;
        b.close |=
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, close))))
            << shift;
    }
    return b;
}
#else
Block classify(const char* p) {
    Block b;
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '"') b.quote |= bit;
        if (c == '\\') b.backslash |= bit;
        if ((c | 0x20) == kOpen) b.open |= bit;
        if ((c | 0x20) == kClose) b.close |= bit;
    }
    return b;
}
#endif

// Bit i set when bit i or any bit below it is set an odd number of times: 1 from an opening
// quote up to (not including) its closing quote.
std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// Walks the structure of a text from a given point, block by block, handing each bracket outside
// strings to a visitor.
class StructureScan {
public:
    // `at`: where to start, outside any string; `end`: the end of the text, followed in memory by
    // at least 63 readable bytes.
    StructureScan(const char* at, const char* end) : block_(at), end_(end) {}

    // Calls visit(position) for each bracket outside strings, in order, until it returns false
    // (the scan then stops there and gives that position) or the text ends (nullptr).
    template <class Visit>
    const char* run(Visit&& visit) {
        while (block_ < end_) {
            const Block b = classify(block_);
            std::uint64_t valid = ~std::uint64_t{0};
            if (const auto left = static_cast<std::size_t>(end_ - block_); left < 64) {
                valid = (std::uint64_t{1} << left) - 1;
            }
            const std::uint64_t escaped = escaped_bits(b.backslash & valid);
            const std::uint64_t in_string = prefix_xor(b.quote & ~escaped & valid) ^ string_carry_;
            string_carry_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(in_string) >> 63);
            std::uint64_t brackets = (b.open | b.close) & ~in_string & valid;
            while (brackets != 0) {
                const char* at = block_ + std::countr_zero(brackets);
                if (!visit(at)) return at;
                brackets &= brackets - 1;
            }
            block_ += 64;
        }
        return nullptr;
    }

private:
    // Bits of the characters that follow an unescaped backslash (in this block; the first one
    // of the next block is carried over).
    std::uint64_t escaped_bits(std::uint64_t backslash) {
        std::uint64_t escaped = escape_carry_;
        escape_carry_ = 0;
        while (backslash != 0) {
            const int i = std::countr_zero(backslash);
            backslash &= backslash - 1;
            if ((escaped >> i) & 1) continue;  // an escaped backslash escapes nothing
            if (i == 63) {
                escape_carry_ = 1;
            } else {
                escaped |= std::uint64_t{2} << i;
            }
        }
        return escaped;
    }

    const char* block_;
    const char* end_;
    std::uint64_t string_carry_ = 0;  // all ones while inside a string
    std::uint64_t escape_carry_ = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && is_blank(*p)) ++p;
    return p;
}

// [from, to) holds blanks only, or (`comma`) blanks around one comma.
bool separator(const char* from, const char* to, bool comma) {
    from = skip_blanks(from, to);
    if (comma) {
        if (from == to || *from != ',') return false;
        from = skip_blanks(from + 1, to);
    }
    return from == to;
}

// The records of the list whose '[' is at `list`: each an object, separated by commas. Gives
// the position after the list's ']', or nullptr when the list holds anything else.
const char* scan_list(const char* list, const char* end, std::vector<std::string_view>& records) {
    const char* after = list + 1;  // after the '[' or the last record
    const char* record = nullptr;
    int depth = 0;
    bool ok = true;
    const char* stop = StructureScan(after, end).run([&](const char* at) {
        if ((static_cast<unsigned char>(*at) | 0x20) == kOpen) {
            if (depth++ == 0) {
                ok = *at == '{' && separator(after, at, !records.empty());
                record = at;
            }
            return ok;
        }
        if (depth == 0) {  // the end of the list
            ok = *at == ']' && separator(after, at, false);
            return false;
        }
        if (--depth == 0) {
            ok = *at == '}';
            records.emplace_back(record, static_cast<std::size_t>(at + 1 - record));
            after = at + 1;
        }
        return ok;
    });
    return stop != nullptr && ok && *stop == ']' ? stop + 1 : nullptr;
}

// The end of the value starting at `p` (a member value of the envelope other than the list).
const char* skip_value(const char* p, const char* end) {
    if (*p == '"') {
        ++p;
        while (p < end) {
            if (*p == '\\') {
                p += 2;
            } else if (*p == '"') {
                return p + 1;
            } else {
                ++p;
            }
        }
        return nullptr;
    }
    if ((static_cast<unsigned char>(*p) | 0x20) == kOpen) {
        int depth = 0;
        const char* stop = StructureScan(p, end).run([&depth](const char* at) {
            depth += (static_cast<unsigned char>(*at) | 0x20) == kOpen ? 1 : -1;
            return depth > 0;
        });
        return stop != nullptr ? stop + 1 : nullptr;
    }
    // A number or a literal: up to the next separator.
    while (p < end && *p != ',' && *p != '}' && *p != ']' && !is_blank(*p)) ++p;
    return p;
}

// Where the envelope's list lies: the '[' of its "body" member, the position after its ']', and
// the records in it. Members other than "body" are stepped over; the text around the list is
// left for the envelope parser to check.
struct ListSpan {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::vector<std::string_view> records;
};

bool find_list(std::string_view text, ListSpan& out) {
    const char* end = text.data() + text.size();
    const char* p = skip_blanks(text.data(), end);
    if (p == end || *p != '{') return false;  // an envelope in array form is left to the tree reader
    p = skip_blanks(p + 1, end);
    while (p < end && *p == '"') {
        const char* key_end = skip_value(p, end);
        if (key_end == nullptr) return false;
        const std::string_view key(p, static_cast<std::size_t>(key_end - p));
        p = skip_blanks(key_end, end);
        if (p == end || *p != ':') return false;
        p = skip_blanks(p + 1, end);
        if (p == end) return false;
        if (key == "\"body\"" && *p == '[') {
            if (out.begin != nullptr) return false;  // given twice: the tree reader reports it
            out.begin = p;
            p = scan_list(p, end, out.records);
            out.end = p;
        } else {
            p = skip_value(p, end);
        }
        if (p == nullptr) return false;
        p = skip_blanks(p, end);
        if (p == end || *p != ',') break;
        p = skip_blanks(p + 1, end);
    }
    return out.begin != nullptr;
}

// --- reading -----------------------------------------------------------------------------------

template <class T>
bool read_records(const std::vector<std::string_view>& texts, std::vector<T>& out) {
    out.reserve(texts.size());
    simdjson::dom::parser& records = record_parser();
    for (const std::string_view text : texts) {
        // Each record lies inside the message text: the rest of it (and the room after it)
        // follows in memory, so it is parsed where it lies.
        simdjson::dom::element element;
        if (records.parse(text.data(), text.size(), false).get(element) != simdjson::SUCCESS ||
            !read_record_into<T>(element, out.emplace_back())) {
            return false;
        }
    }
    return true;
}

// The envelope with an empty list in place of the body, read as the tree reader reads it.
struct Envelope {
    std::string type;
    std::string account;  // text_form of accountId: "" when missing or null
};

bool read_envelope(std::string_view text, const ListSpan& list, Envelope& out) {
    std::string spliced;
    const auto before = static_cast<std::size_t>(list.begin - text.data());
    const auto after = static_cast<std::size_t>(text.data() + text.size() - list.end);
    spliced.reserve(before + 2 + after + simdjson::SIMDJSON_PADDING);
    spliced.append(text.data(), before).append("[]").append(list.end, after);
    auto envelope = parse_envelope(spliced, spliced.capacity() - spliced.size());
    simdjson::dom::array body;
    // The body read is the list taken out (a second "body" member fails the envelope).
    if (!envelope || envelope->body.get(body) != simdjson::SUCCESS || body.size() != 0) return false;
    out.type = std::move(envelope->type);
    out.account = text_form(envelope->account_id);
    return true;
}

std::optional<MessageEvents> read_message(std::string_view text) {
    ListSpan list;
    if (!find_list(text, list)) return std::nullopt;
    Envelope envelope;
    const bool read = read_envelope(text, list, envelope);
    trim_envelope_parser();
    if (!read) return std::nullopt;

    MessageEvents out;
    if (envelope.type == "ORDERS") {
        std::vector<Order> orders;
        if (!read_records(list.records, orders)) return std::nullopt;
        for (Order& o : orders) normalize_order(o, envelope.account);
        out.events.emplace_back(event::Orders{std::move(envelope.account), std::move(orders)});
    } else if (envelope.type == "POSITIONS") {
        std::vector<Position> positions;
        if (!read_records(list.records, positions)) return std::nullopt;
        out.events.emplace_back(event::Positions{std::move(envelope.account), std::move(positions)});
    } else if (envelope.type == "INSTRUMENTS") {
        std::vector<Instrument> instruments;
        if (!read_records(list.records, instruments)) return std::nullopt;
        out.events.emplace_back(event::Instruments{std::move(instruments)});
    } else {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<MessageEvents> on_demand_events(std::string_view text, std::size_t room_after) {
    if (text.size() < kOnDemandMinSize || platform::debug_enabled()) return std::nullopt;
    return detail::on_demand_events_any_size(text, room_after);
}

std::optional<MessageEvents> detail::on_demand_events_any_size(std::string_view text, std::size_t room_after) {
    if (room_after < simdjson::SIMDJSON_PADDING) return std::nullopt;
    std::optional<MessageEvents> out = read_message(text);
    trim_record_parser();
    return out;
}

}  // namespace quennet::dxtrade
