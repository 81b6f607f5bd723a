#include "text/shown_text.h"

#include <cstdint>

namespace zb::text {
namespace {

// What a lead byte says of its UTF-8 sequence: its length, and the range of
// its second byte, which shuts out overlong forms, surrogates and code
// points past U+10FFFF (the later bytes are 80..BF). Length 0: the byte
// starts no character.
struct Lead {
    size_t length;
    uint8_t second_low, second_high;
};

Lead lead_of(uint8_t byte)
{
    if (byte < 0x80)
        return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// One piece of a text: a whole character; the longest start of a sequence
// that breaks off (its maximal invalid subpart); or the start of a
// character that the text's end cuts.
struct Piece {
    enum class Kind { Character, Invalid, Cut } kind;
    size_t length;
    char32_t code_point;
};

Piece piece_at(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    Lead lead = lead_of(byte(at));
    if (lead.length == 0)
        return {Piece::Kind::Invalid, 1, 0};
    char32_t code_point = lead.length == 1 ? byte(at) : byte(at) & (0x7Fu >> lead.length);
    for (size_t i = 1; i < lead.length; ++i) {
        if (at + i == text.size())
            return {Piece::Kind::Cut, i, 0};
        uint8_t low = i == 1 ? lead.second_low : 0x80, high = i == 1 ? lead.second_high : 0xBF;
        if (byte(at + i) < low || byte(at + i) > high)
            return {Piece::Kind::Invalid, i, 0};
        code_point = code_point << 6 | (byte(at + i) & 0x3Fu);
    }
    return {Piece::Kind::Character, lead.length, code_point};
}

bool is_blank(char32_t code_point)
{
    return code_point == ' ' || code_point == '\t' || code_point == '\r' || code_point == '\n' ||
           code_point == 0x2028 || code_point == 0x2029;
}

bool is_shown_as_mark(char32_t c)
{
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // The marks compilers warn about in source text for the same reason:
    // they make a line read otherwise than it is stored.
    bool turning =
        c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    bool separator = c == 0x2028 || c == 0x2029;
    return control || turning || separator;
}

}  // namespace

std::string shown_on_one_line(std::string_view raw)
{
    std::string shown;
    for (size_t at = 0; at < raw.size();) {
        Piece piece = piece_at(raw, at);
        if (piece.kind == Piece::Kind::Character && !is_shown_as_mark(piece.code_point))
            shown.append(raw.substr(at, piece.length));
        else
            shown += '?';
        at += piece.length;
    }
    return shown;
}

std::string shown_field(std::string_view raw)
{
    std::string shown;
    size_t kept = 0;  // the length up to the last piece that is not blank
    for (size_t at = 0; at < raw.size();) {
        Piece piece = piece_at(raw, at);
        if (piece.kind == Piece::Kind::Cut)
            break;
        bool character = piece.kind == Piece::Kind::Character;
        if (character && !is_shown_as_mark(piece.code_point))
            shown.append(raw.substr(at, piece.length));
        else
            shown += '?';
        if (!character || !is_blank(piece.code_point))
            kept = shown.size();
        at += piece.length;
    }
    shown.resize(kept);
    return shown;
}

}  // namespace zb::text
