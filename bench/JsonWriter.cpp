/*
 * Writes JSON text by hand so that file names of arbitrary bytes survive, which a writer based on
 * Unicode strings could not ensure. The classes collect finished members or elements in a body
 * without its brackets, and toJson() wraps them. Keys, texts and names all pass through jsonBytes,
 * the one place where escaping happens. Nothing checks for duplicate keys; each call appends a
 * member.
 */
#include "JsonWriter.h"

#include <cmath>
#include <cstdio>
#include <QLocale>

namespace zs::bench {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the byte there does
// not start one (overlong forms, surrogates and code points past U+10FFFF are invalid).
qsizetype validSequenceLength(QByteArrayView s, qsizetype i)
{
    // char may be signed, so without the cast bytes from 0x80 up could compare as negative
    // numbers.
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    const qsizetype left = s.size() - i;
    // The bound is tested before the byte is read, so a sequence cut off by the end of the input
    // counts as invalid.
    const auto cont = [&](qsizetype k) { return k < left && (byte(i + k) & 0xC0) == 0x80; };
    if (b0 < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could start nothing but overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        const unsigned char b1 = byte(i + 1);
        if (b0 == 0xE0 && b1 < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && b1 >= 0xA0)
            return 0; // UTF-16 surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        const unsigned char b1 = byte(i + 1);
        if (b0 == 0xF0 && b1 < 0x90)
            return 0; // overlong
        if (b0 == 0xF4 && b1 >= 0x90)
            return 0; // past U+10FFFF
        return 4;
    }
    return 0;
}

void appendEscape(QByteArray& out, unsigned value)
{
    // Room for the backslash, the u, four digits and the closing null, 7 bytes in all; callers
    // pass values up to 0xDCFF.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    out.append(buffer);
}

} // namespace

QByteArray jsonBytes(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append('"');
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const qsizetype n = validSequenceLength(bytes, i);
        if (n == 0) {
            appendEscape(out, 0xDC00u + c);
            ++i;
            continue;
        }
        if (n > 1) {
            // Valid multi-byte characters are copied whole, without an escape.
            out.append(bytes.sliced(i, n).data(), n);
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            if (c < 0x20)
                appendEscape(out, c);
            else
                out.append(static_cast<char>(c));
        }
        ++i;
    }
    out.append('"');
    return out;
}

QByteArray jsonText(const QString& text)
{
    // A QString may hold lone surrogates, which toUtf8 would replace; the names that
    // need losslessness travel as bytes through jsonBytes instead.
    return jsonBytes(text.toUtf8());
}

QByteArray jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    // The shortest text that reads back as the same double.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

JsonObject& JsonObject::member(const char* key, const QByteArray& value)
{
    // An empty body means this is the first member, which takes no comma before it. `value` must
    // already be JSON text, as it is appended unchanged.
    if (!m_body.isEmpty())
        m_body.append(',');
    m_body.append(jsonBytes(key));
    m_body.append(':');
    m_body.append(value);
    return *this;
}

JsonObject& JsonObject::addInt(const char* key, qint64 value)
{
    return member(key, QByteArray::number(value));
}

JsonObject& JsonObject::addNumber(const char* key, double value)
{
    return member(key, jsonNumber(value));
}

JsonObject& JsonObject::addNumber(const char* key, std::optional<double> value)
{
    // An absent value keeps its key with null, so the set of keys does not depend on the data.
    return member(key, value ? jsonNumber(*value) : QByteArray("null"));
}

JsonObject& JsonObject::addBool(const char* key, bool value)
{
    return member(key, value ? "true" : "false");
}

JsonObject& JsonObject::addBytes(const char* key, QByteArrayView bytes)
{
    return member(key, jsonBytes(bytes));
}

JsonObject& JsonObject::addText(const char* key, const QString& text)
{
    return member(key, jsonText(text));
}

JsonObject& JsonObject::addNull(const char* key)
{
    return member(key, "null");
}

JsonObject& JsonObject::addRaw(const char* key, const QByteArray& json)
{
    return member(key, json);
}

QByteArray JsonObject::toJson() const
{
    // The braces are added to a copy, so more members can follow afterwards; an object without
    // members gives {}.
    return '{' + m_body + '}';
}

JsonArray& JsonArray::addRaw(const QByteArray& json)
{
    // Same comma rule as for object members: adding 1 and then 2 leaves the body 1,2 and toJson()
    // gives [1,2].
    if (!m_body.isEmpty())
        m_body.append(',');
    m_body.append(json);
    return *this;
}

QByteArray JsonArray::toJson() const
{
    return '[' + m_body + ']';
}

} // namespace zs::bench
