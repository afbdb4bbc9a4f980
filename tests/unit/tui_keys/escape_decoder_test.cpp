// The terminal's bytes read as keys, with the time each piece arrived.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "key_print.hpp"
#include "keys/escape_decoder.hpp"

namespace quennet::tui {
namespace {

using namespace std::chrono_literals;
using Clock = EscapeDecoder::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1h;

// `bytes` read at once, then the escape time left to run out.
std::vector<InputEvent> decode(std::string_view bytes) {
    EscapeDecoder decoder;
    std::vector<InputEvent> out;
    decoder.feed(bytes, t0, out);
    decoder.expire(t0 + EscapeDecoder::kEscapeTime, out);
    EXPECT_FALSE(decoder.deadline().has_value()) << "something left unsettled";
    return out;
}

struct ByteCase {
    std::string bytes;
    std::vector<InputEvent> events;
};

TEST(EscapeDecoder, ReadsKeysCharactersAndControlBytes) {
    const std::vector<ByteCase> cases = {
        {"!", {press(U'!')}},
        {"@", {press(U'@')}},
        {"X", {press(U'X')}},
        {"x", {press(U'x')}},
        {"q/?", {press(U'q'), press(U'/'), press(U'?')}},
        {"\t", {press(NamedKey::Tab)}},
        {"\r", {press(NamedKey::Enter)}},
        {"\x7f", {press(NamedKey::Backspace)}},
        {"\x01", {press(ctrl(U'a'))}},
        {"\x03", {press(ctrl(U'c'))}},
        {"\x08", {press(ctrl(U'h'))}},
        {"\x0a", {press(ctrl(U'j'))}},
        {"\x18", {press(ctrl(U'x'))}},
        {"\x1a", {press(ctrl(U'z'))}},
        {"\x1c\x1f", {press(ctrl(U'\\')), press(ctrl(U'_'))}},
        {std::string(1, '\0'), {press(ctrl(U' '))}},
        // UTF-8 of two, three and four bytes.
        {"é", {press(U'é')}},
        {"€", {press(U'€')}},
        {"\xf0\x9f\x98\x80", {press(U'\U0001F600')}},
    };
    for (const auto& [bytes, events] : cases) EXPECT_EQ(decode(bytes), events) << testing::PrintToString(bytes);
}

TEST(EscapeDecoder, ReadsEscFollowedByAKeyAsAlt) {
    const std::vector<ByteCase> cases = {
        {"\x1b" "1", {press(alt(U'1'))}},
        {"\x1b" "2", {press(alt(U'2'))}},
        {"\x1b" "x", {press(alt(U'x'))}},
        {"\x1b" "X", {press(alt(U'X'))}},
        {"\x1b" "!", {press(alt(U'!'))}},
        {"\x1b" "é", {press(alt(U'é'))}},
        {"\x1b\x18", {press(Key{.character = U'x', .ctrl = true, .alt = true})}},
        {"\x1b\x7f", {press(with(NamedKey::Backspace, false, true, false))}},
        {"\x1b\r", {press(with(NamedKey::Enter, false, true, false))}},
        // Alt+1 twice in one read, and keys around it.
        {"a\x1b" "1\x1b" "1b", {press(U'a'), press(alt(U'1')), press(alt(U'1')), press(U'b')}},
        // Two ESCs: Esc, then the second ESC starts again.
        {"\x1b\x1b", {press(NamedKey::Escape), press(NamedKey::Escape)}},
        {"\x1b\x1b" "1", {press(NamedKey::Escape), press(alt(U'1'))}},
        // ESC [ and ESC O with nothing after them are Alt+[ and Alt+O once the time is out.
        {"\x1b[", {press(alt(U'['))}},
        {"\x1bO", {press(alt(U'O'))}},
        {"\x1b", {press(NamedKey::Escape)}},
    };
    for (const auto& [bytes, events] : cases) EXPECT_EQ(decode(bytes), events) << testing::PrintToString(bytes);
}

TEST(EscapeDecoder, ReadsCsiAndSs3SequencesWithXtermModifiers) {
    const std::vector<ByteCase> cases = {
        {"\x1b[A", {press(NamedKey::Up)}},
        {"\x1b[B", {press(NamedKey::Down)}},
        {"\x1b[C", {press(NamedKey::Right)}},
        {"\x1b[D", {press(NamedKey::Left)}},
        {"\x1bOA", {press(NamedKey::Up)}},
        {"\x1bOD", {press(NamedKey::Left)}},
        {"\x1b[H", {press(NamedKey::Home)}},
        {"\x1b[F", {press(NamedKey::End)}},
        {"\x1bOH", {press(NamedKey::Home)}},
        {"\x1b[1~", {press(NamedKey::Home)}},
        {"\x1b[4~", {press(NamedKey::End)}},
        {"\x1b[2~", {press(NamedKey::Insert)}},
        {"\x1b[3~", {press(NamedKey::Delete)}},
        {"\x1b[5~", {press(NamedKey::PageUp)}},
        {"\x1b[6~", {press(NamedKey::PageDown)}},
        {"\x1b[Z", {press(NamedKey::BackTab)}},
        {"\x1bOM", {press(NamedKey::Enter)}},
        {"\x1bOP", {press(NamedKey::F1)}},
        {"\x1bOQ", {press(NamedKey::F2)}},
        {"\x1bOS", {press(NamedKey::F4)}},
        {"\x1b[12~", {press(NamedKey::F2)}},
        {"\x1b[15~", {press(NamedKey::F5)}},
        {"\x1b[17~", {press(NamedKey::F6)}},
        {"\x1b[20~", {press(NamedKey::F9)}},
        {"\x1b[21~", {press(NamedKey::F10)}},
        {"\x1b[23~", {press(NamedKey::F11)}},
        {"\x1b[24~", {press(NamedKey::F12)}},
        {"\x1b[[A", {press(NamedKey::F1)}},
        {"\x1b[[B", {press(NamedKey::F2)}},
        {"\x1b[[E", {press(NamedKey::F5)}},
        // xterm: 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8, read as Alt).
        {"\x1b[1;5A", {press(with(NamedKey::Up, true, false, false))}},
        {"\x1b[1;2B", {press(with(NamedKey::Down, false, false, true))}},
        {"\x1b[1;3C", {press(with(NamedKey::Right, false, true, false))}},
        {"\x1b[1;8D", {press(with(NamedKey::Left, true, true, true))}},
        {"\x1b[1;9A", {press(with(NamedKey::Up, false, true, false))}},
        {"\x1b[1;1A", {press(NamedKey::Up)}},
        {"\x1b[3;5~", {press(with(NamedKey::Delete, true, false, false))}},
        {"\x1b[15;2~", {press(with(NamedKey::F5, false, false, true))}},
        {"\x1b[1;5Q", {press(with(NamedKey::F2, true, false, false))}},
        {"\x1bO2P", {press(with(NamedKey::F1, false, false, true))}},
        // Sequences back to back and between characters.
        {"\x1b[A\x1b[B\x1b[3~", {press(NamedKey::Up), press(NamedKey::Down), press(NamedKey::Delete)}},
        {"a\x1b[1;5Cb", {press(U'a'), press(with(NamedKey::Right, true, false, false)), press(U'b')}},
    };
    for (const auto& [bytes, events] : cases) EXPECT_EQ(decode(bytes), events) << testing::PrintToString(bytes);
}

TEST(EscapeDecoder, DropsWhatIsNoKeyAndReadsOnAfterIt) {
    const std::vector<ByteCase> cases = {
        // Stray and malformed UTF-8: overlong, a surrogate, past U+10FFFF, C1 controls, cut short.
        {"\x80", {}},
        {"\xbf\xff\xfe", {}},
        {"\xc0\xaf", {}},
        {"\xe0\x80\xaf", {}},
        {"\xed\xa0\x80", {}},
        {"\xf4\x90\x80\x80", {}},
        {"\xc2\x85", {}},
        {"\xc3(", {press(U'(')}},
        {"\xe2\x82", {}},
        {"\xe2\x82" "a", {press(U'a')}},
        // Reports that are no keys: SGR mouse, focus, bracketed paste marks, unknown numbers.
        {"\x1b[<0;10;5M", {}},
        {"\x1b[I\x1b[O", {}},
        {"\x1b[200~", {}},
        {"\x1b[99~", {}},
        {"\x1b[?1;2c", {}},
        {"\x1b[1;5", {}},
        {"\x1bO", {press(alt(U'O'))}},
        {"\x1bOz", {}},
        {"\x1b[[Z", {press(U'Z')}},
        // A sequence broken off by a control byte: dropped, the byte read.
        {"\x1b[1;5\r", {press(NamedKey::Enter)}},
        {"\x1b[12\x1b[A", {press(NamedKey::Up)}},
        // ESC and a stray byte: Esc.
        {"\x1b\x80", {press(NamedKey::Escape)}},
        // A sequence of too many numbers is dropped whole.
        {"\x1b[" + std::string(40, ';') + "A", {}},
    };
    for (const auto& [bytes, events] : cases) EXPECT_EQ(decode(bytes), events) << testing::PrintToString(bytes);
}

TEST(EscapeDecoder, ALoneEscIsEscOnceTheEscapeTimeHasPassed) {
    EscapeDecoder decoder;
    std::vector<InputEvent> out;
    decoder.feed("\x1b", t0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decoder.deadline(), t0 + 25ms);
    decoder.expire(t0 + 24ms, out);
    EXPECT_TRUE(out.empty());
    decoder.expire(t0 + 25ms, out);
    EXPECT_EQ(out, std::vector<InputEvent>{press(NamedKey::Escape)});
    EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(EscapeDecoder, EscThenAKeyAfterTheEscapeTimeIsTwoKeysNeverAlt) {
    // The reader may be late to call expire: the key's arrival time decides.
    for (const auto later : {25ms, 26ms, 40ms, 500ms}) {
        EscapeDecoder decoder;
        std::vector<InputEvent> out;
        decoder.feed("\x1b", t0, out);
        decoder.feed("1", t0 + later, out);
        EXPECT_EQ(out, (std::vector<InputEvent>{press(NamedKey::Escape), press(U'1')})) << later.count() << " ms";
    }
    // Within the escape time it is Alt+1, however the bytes were cut.
    for (const auto later : {0ms, 1ms, 24ms}) {
        EscapeDecoder decoder;
        std::vector<InputEvent> out;
        decoder.feed("\x1b", t0, out);
        decoder.feed("1", t0 + later, out);
        EXPECT_EQ(out, std::vector<InputEvent>{press(alt(U'1'))}) << later.count() << " ms";
    }
}

TEST(EscapeDecoder, ASequenceSplitAcrossReadsWaitsForItsEnd) {
    EscapeDecoder decoder;
    std::vector<InputEvent> out;
    decoder.feed("\x1b[1", t0, out);
    decoder.feed(";5", t0 + 10ms, out);
    // The escape time counts from the last byte.
    decoder.expire(t0 + 30ms, out);
    EXPECT_EQ(decoder.deadline(), t0 + 35ms);
    decoder.feed("A\xc3", t0 + 34ms, out);
    decoder.feed("\xa9", t0 + 40ms, out);
    EXPECT_EQ(out, (std::vector<InputEvent>{press(with(NamedKey::Up, true, false, false)), press(U'é')}));
    // An unfinished sequence whose time runs out is dropped, and what follows reads as usual.
    out.clear();
    decoder.feed("\x1b[1;", t0 + 100ms, out);
    decoder.feed("A", t0 + 200ms, out);
    EXPECT_EQ(out, std::vector<InputEvent>{press(U'A')});
    // One that goes on too long to be a key is dropped without waiting for its end.
    out.clear();
    decoder.feed("\x1b[" + std::string(62, '1'), t0 + 300ms, out);
    EXPECT_FALSE(decoder.deadline().has_value());
    decoder.feed("a", t0 + 301ms, out);
    EXPECT_EQ(out, std::vector<InputEvent>{press(U'a')});
}

// Whatever arrives, the keys do not depend on how the bytes were cut into reads (as long as every
// piece comes within the escape time), and nothing is left waiting once the time is out.
TEST(EscapeDecoder, RandomBytesGiveTheSameKeysHoweverTheyAreCut) {
    std::mt19937 random(20261217);
    // Bytes that make sequences likely, and all the others.
    const std::string likely = "\x1b[O;0123456789~ABCDHFPQRSZ\xc3\xa9\xe2\x82\xac\r\t\x7f";
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int length = std::uniform_int_distribution<int>(1, 64)(random);
        for (int i = 0; i < length; ++i) {
            if (random() % 3 == 0) {
                bytes += static_cast<char>(random() % 256);
            } else {
                bytes += likely[random() % likely.size()];
            }
        }
        const std::vector<InputEvent> whole = decode(bytes);

        EscapeDecoder decoder;
        std::vector<InputEvent> cut;
        auto now = t0;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + random() % 5);
            decoder.feed(std::string_view(bytes).substr(at, piece), now, cut);
            at += piece;
            now += 1ms;
        }
        decoder.expire(now + 1h, cut);
        EXPECT_FALSE(decoder.deadline().has_value());
        EXPECT_EQ(cut, whole) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace quennet::tui
