#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zs::bench {

// JSON text of a file-system name or path given as raw bytes, with its quotes. Valid
// UTF-8 is written as it is (only `"`, `\` and control characters are escaped); each
// byte that is not part of a valid UTF-8 sequence is written as the escape \udcXX,
// XX being the byte (0x80-0xff). No valid UTF-8 text can hold these lone surrogates,
// so the escape is lossless and unambiguous: a reader maps U+DC80..U+DCFF back to the
// bytes 0x80..0xFF (Python: os.fsencode(json.loads(line)["path"]) gives the bytes).
QByteArray jsonBytes(QByteArrayView bytes);

// JSON text of a Unicode string, with its quotes.
QByteArray jsonText(const QString& text);

// JSON number; NaN and infinities become null, which JSON has no number for.
QByteArray jsonNumber(double value);

// A JSON object written in the order its members are added, so that the output's
// key order is fixed by the code and stays the same from run to run.
class JsonObject {
public:
    JsonObject& addInt(const char* key, qint64 value);
    JsonObject& addNumber(const char* key, double value);
    JsonObject& addNumber(const char* key, std::optional<double> value); // null when absent
    JsonObject& addBool(const char* key, bool value);
    JsonObject& addBytes(const char* key, QByteArrayView bytes); // see jsonBytes
    JsonObject& addText(const char* key, const QString& text);
    JsonObject& addNull(const char* key);
    // `json` must already be one JSON value (an object or array built here).
    JsonObject& addRaw(const char* key, const QByteArray& json);

    QByteArray toJson() const;

private:
    JsonObject& member(const char* key, const QByteArray& value);
    QByteArray m_body;
};

// A JSON array of values that are already JSON text.
class JsonArray {
public:
    JsonArray& addRaw(const QByteArray& json);
    QByteArray toJson() const;
    bool isEmpty() const { return m_body.isEmpty(); }

private:
    QByteArray m_body;
};

} // namespace zs::bench
