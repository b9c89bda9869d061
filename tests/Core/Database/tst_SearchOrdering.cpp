#include "Core/Database/SearchOrdering.h"

#include <algorithm>
#include <cstring>
#include <QtTest>

using namespace zs;
using SearchOrdering::NameKey;

namespace {

using Names = QList<QByteArray>;

// Names whose first twelve bytes are the same but for case, some ending there and some
// going on (in bytes of every kind), names equal but for case, and short ones.
Names sharedHeads()
{
    return {"Quarterly_Report_2.pdf",
            "quarterly_re",
            "QUARTERLY_REPORT_1.pdf",
            "quarterly_report_1.PDF",
            "quarterly_rE",
            "quarterly_report_\xe4\xb8\x80.pdf",
            "quarterly_report_\x7f",
            "quarterly_r",
            "quarterly_report_1.pdf",
            "quarterly_report_",
            "a",
            "quarterly_report_2.pdf",
            "Quarterly_Re",
            "b.txt",
            "quarterly_report_\xc3\xa9",
            "quarterly_report_1.pdf",
            "QUARTERLY_RE",
            "quarterly_report_10.pdf",
            "zz",
            "quarterly_report_1"};
}

// Every name differs within its first twelve bytes: the keys alone order them.
Names distinctHeads()
{
    return {"delta", "Alpha", "charlie", "alpha", "bravo", "\xe4\xb8\x80", "echo.txt", "ALPHA"};
}

Names fixture(const QByteArray& tag)
{
    return tag == "shared" ? sharedHeads() : distinctHeads();
}

// lower() of SQLite: ASCII letters only.
QByteArray lowered(QByteArray name)
{
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// The ids (each name's place times 7, so that ids and places differ) in the order the
// statements give: lower(name) byte by byte, the shorter first, then the id.
std::vector<qint64> fullOrder(const Names& names, bool namesAscending, bool idsAscending)
{
    std::vector<qint64> ids;
    for (qsizetype i = 0; i < names.size(); ++i)
        ids.push_back(7 * (i + 1));
    std::sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) {
        const QByteArray x = lowered(names.at(a / 7 - 1));
        const QByteArray y = lowered(names.at(b / 7 - 1));
        const int c =
            SearchOrdering::compareText(x.constData(), x.size(), y.constData(), y.size(), false);
        if (c != 0)
            return namesAscending ? c < 0 : c > 0;
        return idsAscending ? a < b : a > b;
    });
    return ids;
}

std::vector<NameKey> keysOf(const Names& names)
{
    std::vector<NameKey> keys;
    // Not in id order, as the order of the matches must not matter.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        keys.push_back(
            SearchOrdering::nameKey(7 * (i + 1), names.at(i).constData(), names.at(i).size()));
    return keys;
}

} // namespace

class tst_SearchOrdering : public QObject {
    Q_OBJECT

private slots:
    void pagesByNameEqualAFullSort_data()
    {
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<bool>("namesAscending");
        QTest::addColumn<bool>("idsAscending");
        for (const char* names : {"shared", "distinct"}) {
            for (const bool namesAscending : {true, false}) {
                for (const bool idsAscending : {true, false}) {
                    QTest::addRow("%s heads, names %s, ids %s", names,
                                  namesAscending ? "ascending" : "descending",
                                  idsAscending ? "ascending" : "descending")
                        << QByteArray(names) << namesAscending << idsAscending;
                }
            }
        }
    }

    // Every page, whatever rows share their first bytes at its edges.
    void pagesByNameEqualAFullSort()
    {
        QFETCH(QByteArray, names);
        QFETCH(bool, namesAscending);
        QFETCH(bool, idsAscending);
        const Names list = fixture(names);
        const std::vector<qint64> expected = fullOrder(list, namesAscending, idsAscending);
        const SearchOrdering::NameLookup lookup = [&list](const std::vector<qint64>& ids,
                                                          const std::vector<std::size_t>& starts,
                                                          char* into) {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const QByteArray& name = list.at(ids[i] / 7 - 1);
                if (static_cast<std::size_t>(name.size()) != starts[i + 1] - starts[i])
                    return false;
                std::memcpy(into + starts[i], name.constData(), starts[i + 1] - starts[i]);
            }
            return std::is_sorted(ids.begin(), ids.end());
        };
        const qint64 total = list.size();
        for (qint64 offset = 0; offset <= total; ++offset) {
            for (const qint64 limit : {qint64{1}, qint64{3}, total}) {
                std::vector<NameKey> keys = keysOf(list);
                const std::optional<std::vector<qint64>> page = SearchOrdering::pageByName(
                    keys, limit, offset, namesAscending, idsAscending, lookup);
                QVERIFY(page);
                const auto from = expected.begin() + offset;
                const std::vector<qint64> want(from, from + std::min(limit, total - offset));
                QVERIFY2(*page == want,
                         qPrintable(QStringLiteral("offset %1, limit %2").arg(offset).arg(limit)));
            }
        }
    }

    // A name the lookup lacks leaves the page to the statement.
    void missingNameGivesNoPage()
    {
        const Names list = sharedHeads();
        std::vector<NameKey> keys = keysOf(list);
        const auto page = SearchOrdering::pageByName(keys, 5, 0, true, true,
                                                     [](const std::vector<qint64>&,
                                                        const std::vector<std::size_t>&,
                                                        char*) { return false; });
        QVERIFY(!page);
    }
};

QTEST_GUILESS_MAIN(tst_SearchOrdering)
#include "tst_SearchOrdering.moc"
