/*
 * Plans a whole file tree in memory from a seed and then writes it to disk. Planner draws names,
 * sizes, ages and links on one thread until the requested number of entries is reached, and keeps
 * folders and entries in two vectors that refer to each other by index. generateTree then makes
 * the folders in order, the files and links on several threads, and sets the folder times last.
 * Since planning is finished before the threads start, their timing has no part in what the tree
 * holds.
 */
#include "TreeGenerator.h"

#include "Core/Types/BytePath.h"
#include "Core/Types/FileRecord.h"
#include "FileTreeUtil.h"
#include "TreeVocabulary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace zs::bench {

namespace {

// splitmix64: a generator of our own, so that one seed gives the same tree with every
// library version (the standard distributions are not specified bit for bit).
class Rng {
public:
    // Each draw moves the one state on, so an extra, missing or reordered draw anywhere in the
    // planner changes everything planned after it.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, which avoids a division by zero.
    // The remainder favours low values slightly, by an amount that does not matter for the small n
    // used here.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    // `lo` must not be above `hi`. For range(1, 12), below(12) gives 0 to 11, and adding `lo`
    // gives 1 to 12.
    std::int64_t range(std::int64_t lo, std::int64_t hi) // inclusive
    {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
    }
    // Takes the top 53 bits, as many as a double holds exactly, and scales them to at least 0 and
    // below 1. chance(1.0) is therefore true each time and chance(0.0) never.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

private:
    std::uint64_t m_state;
};

// Picked by position, so adding, removing or moving a word changes the tree that a given seed
// produces.
const char* const kWords[] = {
    "notes",    "budget",   "draft",     "final",   "summary",  "project",   "plan",
    "photo",    "holiday",  "family",    "backup",  "contract", "resume",    "letter",
    "slides",   "schedule", "design",    "mockup",  "capture",  "recording", "lecture",
    "homework", "thesis",   "paper",     "chapter", "manual",   "guide",     "readme",
    "config",   "settings", "export",    "import",  "data",     "sample",    "test",
    "demo",     "archive",  "old",       "new",     "copy",     "version",   "review",
    "feedback", "proposal", "analysis",  "results", "figure",   "table",     "chart",
    "diagram",  "scan",     "receipt",   "tax",     "bank",     "statement", "travel",
    "trip",     "wedding",  "birthday",  "party",   "music",    "song",      "album",
    "mix",      "podcast",  "video",     "clip",    "movie",    "trailer",   "episode",
    "season",   "game",     "save",      "level",   "map",      "build",     "release",
    "debug",    "source",   "main",      "util",    "helper",   "client",    "server",
    "api",      "model",    "view",      "widget",  "service",  "index",     "search",
    "query",    "cache",    "log",       "temp",    "work",     "personal",  "school",
    "course",   "lesson",   "quarterly", "annual",  "monthly",  "weekly",    "daily",
    "team",     "invoice",  "meeting",   "minutes", "agenda",   "kitchen",   "garden",
};

// Chinese names of two to four characters, as a home folder holds them.
const char* const kChineseTerms[] = {
    "会议记录", "照片", "文档",   "报告",   "项目",   "合同",     "发票",   "简历",
    "工作",     "学习", "笔记",   "备份",   "截图",   "视频",     "音乐",   "下载",
    "资料",     "数据", "计划书", "总结",   "设计稿", "草稿",     "旅行",   "家庭",
    "年度报告", "财务", "课程",   "作业",   "论文",   "工作计划", "照片集", "生日照片",
    "项目计划", "周报", "月报",   "说明书", "合同书", "会议",     "图片",   "素材",
};

// The order matters: folder 0 is the root and these follow from 1, which puts "Applications" at
// 10, the value that kApplicationsFolder relies on.
const char* const kTopFolders[] = {
    "Desktop", "Documents", "Downloads",    "Music",    "Pictures",    "Videos", "Projects",
    "Public",  "Templates", "Applications", "文档",     "照片",        "下载",   ".config",
    ".cache",  ".local",    ".ssh",         ".mozilla", ".thumbnails",
};

// "Screenshot_" is only a marker: stem() replaces it with a name of the form "Screenshot <date> at
// 14.05.09".
const char* const kCameraPrefixes[] = {"IMG_", "DSC", "DSC_", "VID_", "PXL_", "Screenshot_"};
const char* const kSeparators[] = {"_", "-", " ", "."};

// A few names as a Latin-1 or GBK system would have written them.
const char* const kUndecodableNames[] = {"caf\xe9 menu", "\xb0\xec\xb9\xab\xca\xd2", "r\xe9sum\xe9",
                                         "na\xefve notes", "\xd5\xd5\xc6\xac"};

enum class Kind : std::uint8_t { file, folder, link };

// A folder as the planner and the writer address it: by its index, with the ready-made path. Its
// age is kept in the matching Entry.
struct Folder {
    std::string rel; // path below the root, without a leading slash; empty for the root
    std::uint32_t depth = 0;
};

// One thing to create below the root. A folder has both an Entry, which counts towards the budget,
// and a Folder, which others use as parent.
struct Entry {
    std::uint32_t parent = 0; // index into the folders
    Kind kind = Kind::file;
    std::string name;
    std::int64_t size = 0;
    std::int64_t age = 0; // seconds before the moment of generation
    std::string target;   // links only
};

// Changes only a first letter from a to z; a word that starts with a digit or a multi-byte
// character comes back as it was.
std::string capitalized(std::string word)
{
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z')
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// Keeps the last two digits and pads with a zero: 7 gives "07" and 123 gives "23". Expects a
// number that is not negative.
std::string twoDigits(std::int64_t n)
{
    const char digits[3] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10),
                            0};
    return digits;
}

// Draws the plan without touching the disk. Call plan() once, then read the public members; the
// indexes in them stay valid because nothing is ever removed.
class Planner {
public:
    Planner(std::int64_t entries, std::uint64_t seed) : m_rng(seed), m_budget(entries)
    {
        // The root takes only the top-level folders, as a home folder mostly does.
        m_folders.push_back({});
        // An extension that stands in several categories is kept once, at its first place, so it
        // is no more likely to be drawn than the others.
        for (const QStringList* list :
             {&FileTypes::documentExtensions(), &FileTypes::imageExtensions(),
              &FileTypes::videoExtensions(), &FileTypes::audioExtensions(),
              &FileTypes::archiveExtensions(), &FileTypes::codeExtensions(),
              &FileTypes::executableExtensions()}) {
            for (const QString& ext : *list) {
                std::string e = ext.toStdString();
                if (std::find(m_extensions.begin(), m_extensions.end(), e) == m_extensions.end())
                    m_extensions.push_back(std::move(e));
            }
        }
    }

    // Each branch adds exactly one entry, except a bundle with its eight, so the plan ends at
    // exactly the requested number.
    void plan()
    {
        // A budget smaller than this list ends the plan here, with only the first few folders.
        for (const char* top : kTopFolders) {
            if (remaining() == 0)
                break;
            addFolder(0, top);
        }
        // The bundles and undecodable names come at fixed points, so that even a small
        // tree has one of each.
        const std::int64_t bundleEvery = 40000;
        // The first bundle comes once 150 entries are planned, the next at 40150, then at 80150.
        std::int64_t nextBundle = 150;
        while (remaining() > 0) {
            const std::int64_t made = static_cast<std::int64_t>(m_entries.size());
            // A bundle is eight entries: four folders and four files. With fewer left it would
            // overrun the budget, so the rest is filled with single entries.
            if (made >= nextBundle && remaining() >= 8) {
                addBundle();
                nextBundle += bundleEvery;
                continue;
            }
            // One draw decides: 10 % folders, 0.3 % links and the rest files. Among the first 50
            // entries a draw for a link makes a file instead, since there is little to point at
            // yet.
            const double r = m_rng.unit();
            if (r < 0.10)
                addFolder(pickParent(), folderName());
            else if (r < 0.103 && made > 50)
                addLink();
            else
                addFile();
        }
    }

    std::vector<Folder> m_folders;
    std::vector<Entry> m_entries;
    // The root has no Entry, so folder i is found at position i - 1: folder 1 uses slot 0.
    std::vector<std::uint32_t> m_folderEntry; // entry index of each folder but the root
    std::int64_t m_bundles = 0;
    std::int64_t m_undecodable = 0;

private:
    // A folder at this depth takes no random children. Bundles go deeper by design: one placed in
    // a folder of depth 11 is itself at 12, its "Contents" at 13 and "MacOS" at 14.
    static constexpr std::uint32_t kMaxDepth = 12;
    static constexpr std::uint32_t kApplicationsFolder = 10; // "Applications" in kTopFolders

    std::int64_t remaining() const
    {
        return m_budget - static_cast<std::int64_t>(m_entries.size());
    }

    // Each eligible folder is equally likely at a given moment. Early folders are in the draw for
    // longer and so end up fuller, which gives the tree folders of very uneven size.
    std::uint32_t pickParent()
    {
        return m_eligible.empty() ? 0 : m_eligible[m_rng.below(m_eligible.size())];
    }

    // Plants the search terms: 2 words in 10000 are the rare one, and 6 in 100 of the others the
    // common one. A million words thus hold about 200 and 60000. Changing these shares changes how
    // many matches the queries find.
    std::string word()
    {
        if (m_rng.below(10000) < 2)
            return vocabulary::kRareTerm;
        if (m_rng.below(100) < 6)
            return vocabulary::kCommonTerm;
        return m_rng.pick(kWords);
    }

    // Days stop at 28, so the date exists in each month, February included.
    std::string date()
    {
        const std::int64_t year = m_rng.range(2008, 2024);
        const std::string month = twoDigits(m_rng.range(1, 12));
        const std::string day = twoDigits(m_rng.range(1, 28));
        switch (m_rng.below(4)) {
        case 0:
            return std::to_string(year) + month + day;
        case 1:
            return std::to_string(year) + "_" + month + "_" + day;
        case 2:
            return std::to_string(year);
        default:
            return std::to_string(year) + "-" + month + "-" + day;
        }
    }

    // Two to four words run together, such as "budgetPlanFinal"; `pascal` also raises the first
    // letter.
    std::string camel(bool pascal)
    {
        std::string s = pascal ? capitalized(word()) : word();
        const std::int64_t parts = m_rng.range(1, 3);
        for (std::int64_t i = 0; i < parts; ++i)
            s += capitalized(word());
        return s;
    }

    // One to three words with `sep` between them; with a single word the separator does not
    // appear.
    std::string words(const char* sep)
    {
        std::string s = m_rng.chance(0.3) ? capitalized(word()) : word();
        const std::int64_t parts = m_rng.range(0, 2);
        for (std::int64_t i = 0; i < parts; ++i)
            s += sep + word();
        return s;
    }

    // Values 3 and 4 both reach the default, so two names in five are the bare term.
    std::string chinese()
    {
        std::string s = m_rng.pick(kChineseTerms);
        switch (m_rng.below(5)) {
        case 0:
            return s + "_" + date();
        case 1:
            return s + "(" + std::to_string(m_rng.range(1, 9)) + ")";
        case 2:
            return s + m_rng.pick(kChineseTerms);
        default:
            return s;
        }
    }

    // Counts bytes, not characters. The last word may carry the name past the target; uniqueName
    // cuts whatever exceeds the limit.
    std::string longName()
    {
        std::string s = capitalized(word());
        const std::size_t target = static_cast<std::size_t>(m_rng.range(90, 220));
        while (s.size() < target)
            s += m_rng.pick(kSeparators) + word();
        return s;
    }

    // One draw is compared with rising limits, so a form's share is its limit less the one before:
    // 30 % single words, then 42 - 30 = 12 % camel case. Moving one limit changes the share of its
    // neighbour too.
    std::string folderName()
    {
        const std::uint64_t r = m_rng.below(100);
        if (r < 30)
            return m_rng.chance(0.5) ? capitalized(word()) : word();
        if (r < 42)
            return camel(m_rng.chance(0.5));
        if (r < 50)
            return m_rng.chance(0.5) ? date()
                                     : std::to_string(m_rng.range(2008, 2024)) + "_Q" +
                                           std::to_string(m_rng.range(1, 4));
        if (r < 60)
            return chinese();
        if (r < 70)
            return words(" ");
        if (r < 76)
            return words(m_rng.chance(0.5) ? "_" : "-");
        if (r < 82)
            return capitalized(word()) + " " + std::to_string(m_rng.range(1, 40));
        if (r < 86)
            return "." + word();
        if (r < 87)
            return ".git";
        if (r < 90)
            return word() + "." + word() + "." + std::to_string(m_rng.range(1, 9));
        if (r < 91)
            return longName();
        return word() + std::to_string(m_rng.range(1, 99));
    }

    // Works like folderName, with rising limits on one draw. The result is never empty, which
    // addFile needs when it looks at the first character.
    std::string stem()
    {
        const std::uint64_t r = m_rng.below(100);
        if (r < 20)
            return words(m_rng.pick(kSeparators));
        if (r < 32)
            return camel(m_rng.chance(0.3));
        if (r < 44) {
            std::string prefix = m_rng.pick(kCameraPrefixes);
            if (prefix == "Screenshot_")
                return "Screenshot " + date() + " at " + twoDigits(m_rng.range(0, 23)) + "." +
                       twoDigits(m_rng.range(0, 59)) + "." + twoDigits(m_rng.range(0, 59));
            if (m_rng.chance(0.5))
                return prefix + std::to_string(m_rng.range(1000, 9999));
            // A six-digit number that only looks like a time of day: 187699 can come up as well.
            return prefix + date() + "_" + std::to_string(m_rng.range(100000, 235959));
        }
        if (r < 54)
            return m_rng.chance(0.5) ? date() + " " + word() : word() + "_" + date();
        if (r < 64)
            return chinese();
        if (r < 72)
            return word() + "." +
                   (m_rng.chance(0.5) ? "v" + std::to_string(m_rng.range(1, 9)) : word()) + "." +
                   word();
        if (r < 80)
            return word() + (m_rng.chance(0.5) ? "_" : "") + std::to_string(m_rng.range(1, 500));
        if (r < 85)
            return word() + "-v" + std::to_string(m_rng.range(0, 9)) + "." +
                   std::to_string(m_rng.range(0, 20)) + "." + std::to_string(m_rng.range(0, 9));
        if (r < 88)
            return longName();
        if (r < 91)
            return "." + word();
        return word();
    }

    std::string extension()
    {
        // The first files take every extension once, so even a small tree has them all.
        if (m_filesPlanned < m_extensions.size())
            return m_extensions[m_filesPlanned];
        // The file that comes right after the list has been used up gets no extension, and so do 8
        // % of the later ones.
        if (m_filesPlanned == m_extensions.size() || m_rng.chance(0.08))
            return {};
        std::string e = m_extensions[m_rng.below(m_extensions.size())];
        if (e == "app")
            e = "exe"; // ".app" is a bundle folder; a file of that name stays a rarity

        // Turns the extension into capitals now and then, such as "JPG" for "jpg", so names also
        // differ by case.
        if (m_rng.chance(0.04))
            std::transform(e.begin(), e.end(), e.begin(), [](char c) {
                return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            });
        return e;
    }

    // `stemPart` + "." + `ext`, made unique within the folder by a " (n)" suffix.
    std::string uniqueName(std::uint32_t parent, std::string stemPart, const std::string& ext)
    {
        const std::string dotExt = ext.empty() ? std::string() : "." + ext;
        // File names may have 255 bytes on the usual Linux file systems. Eight are kept free for
        // the suffix, enough for " (99999)"; with ".txt" the stem thus has 255 - 4 - 8 = 243.
        const std::size_t room = 255 - dotExt.size() - 8;
        if (stemPart.size() > room) {
            stemPart.resize(room);
            // The cut may fall inside a UTF-8 character. This drops the trailing continuation
            // bytes and the next test drops their lead byte, so the last multi-byte character goes
            // even if it was whole.
            while (!stemPart.empty() &&
                   (static_cast<unsigned char>(stemPart.back()) & 0xC0) == 0x80)
                stemPart.pop_back(); // no half characters
            if (!stemPart.empty() && static_cast<unsigned char>(stemPart.back()) >= 0xC0)
                stemPart.pop_back();
        }
        std::string name = stemPart + dotExt;
        // insert() both tests and reserves the name. A second "notes.txt" in a folder becomes
        // "notes (2).txt", a third "notes (3).txt". The writer opens files with O_EXCL, so a
        // repeated name would end the generation.
        for (int n = 2; !m_names.insert(nameKey(parent, name)).second; ++n)
            name = stemPart + " (" + std::to_string(n) + ")" + dotExt;
        return name;
    }

    // Hashes the name from a start value that depends on the folder, so equal names in different
    // folders do not clash. Only the hash is stored, to save memory; two names that happen to
    // share one merely cost a suffix that was not needed.
    static std::uint64_t nameKey(std::uint32_t parent, std::string_view name)
    {
        std::uint64_t h =
            1469598103934665603ull ^ (static_cast<std::uint64_t>(parent) * 0x9E3779B97F4A7C15ull);
        for (const char c : name)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }

    // The bands leave gaps between them, so no age lies close to 7, 30, 90 or 365 days. A date
    // filter with such a limit then gives the same answer some hours after the tree was made.
    std::int64_t age()
    {
        const std::uint64_t r = m_rng.below(100);
        if (r < 2)
            return m_rng.range(0, 3600); // today, but for the first hour after midnight
        if (r < 7)
            return m_rng.range(86400, 6 * 86400);
        if (r < 17)
            return m_rng.range(8 * 86400, 28 * 86400);
        if (r < 32)
            return m_rng.range(32 * 86400, 88 * 86400);
        if (r < 57)
            return m_rng.range(95 * 86400, 360 * 86400);
        return m_rng.range(370 * 86400, 10 * 365 * 86400);
    }

    // The bands meet without a gap: one ends at 100 KiB - 1 and the next starts at 100 KiB. A
    // quarter of the files are empty, and 2 in 1000 have 1 GiB or more.
    std::int64_t size()
    {
        const std::uint64_t r = m_rng.below(1000);
        const std::int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
        if (r < 250)
            return 0;
        if (r < 800)
            return m_rng.range(1, 100 * KiB - 1);
        if (r < 920)
            return m_rng.range(100 * KiB, MiB - 1);
        if (r < 970)
            return m_rng.range(MiB, 10 * MiB - 1);
        if (r < 990)
            return m_rng.range(10 * MiB, 100 * MiB - 1);
        if (r < 998)
            return m_rng.range(100 * MiB, GiB - 1);
        return m_rng.range(GiB, 8 * GiB);
    }

    // Returns the index into m_folders, which is what a child needs as its parent, not the index
    // into m_entries. With `eligible` false pickParent never chooses the folder, so only the
    // caller can fill it.
    std::uint32_t addFolder(std::uint32_t parent, std::string name, bool eligible = true)
    {
        Entry e;
        e.parent = parent;
        e.kind = Kind::folder;
        e.name = uniqueName(parent, std::move(name), {});
        e.age = age();
        // This reference ends with the push_back below, which may move the vector, so the new path
        // is built first.
        const Folder& p = m_folders[parent];
        Folder f{p.rel.empty() ? e.name : p.rel + "/" + e.name, p.depth + 1};
        const auto index = static_cast<std::uint32_t>(m_folders.size());
        m_folders.push_back(std::move(f));
        // The entry is not appended yet, so the present size is the index it will get; this line
        // must stay ahead of the push_back.
        m_folderEntry.push_back(static_cast<std::uint32_t>(m_entries.size()));
        if (eligible && m_folders.back().depth < kMaxDepth)
            m_eligible.push_back(index);
        m_entries.push_back(std::move(e));
        return index;
    }

    // Takes the name as it is, so it must come from uniqueName. The count it raises drives
    // extension() and the undecodable names in addFile.
    void addFileNamed(std::uint32_t parent, std::string name)
    {
        Entry e;
        e.parent = parent;
        e.name = std::move(name);
        e.size = size();
        e.age = age();
        m_files.push_back(static_cast<std::uint32_t>(m_entries.size()));
        m_entries.push_back(std::move(e));
        ++m_filesPlanned;
    }

    void addFile()
    {
        const std::uint32_t parent = pickParent();
        std::string s;
        // Matches when 777 files are planned, then at 25777, 50777 and so on.
        if (m_filesPlanned % 25000 == 777) {
            s = m_rng.pick(kUndecodableNames);
            ++m_undecodable;
        } else {
            s = stem();
        }
        // Seven in ten names that start with a dot stay without an extension, as such files mostly
        // do in a home folder.
        const std::string ext = s.front() == '.' && m_rng.chance(0.7) ? std::string() : extension();
        addFileNamed(parent, uniqueName(parent, std::move(s), ext));
    }

    // Its folders are not eligible as parents, so no random file lands in them and each bundle
    // keeps the same eight entries.
    void addBundle()
    {
        // Half of the bundles sit in the top-level applications folder, as installed ones do.
        const std::uint32_t parent = m_rng.chance(0.5) && m_folders.size() > kApplicationsFolder
                                         ? kApplicationsFolder
                                         : pickParent();
        const std::string app = camel(true);
        const std::uint32_t bundle = addFolder(parent, app + ".app", false);
        const std::uint32_t contents = addFolder(bundle, "Contents", false);
        addFileNamed(contents, uniqueName(contents, "Info", "plist"));
        addFileNamed(contents, uniqueName(contents, "PkgInfo", {}));
        const std::uint32_t macos = addFolder(contents, "MacOS", false);
        // The program carries the name of the bundle without ".app".
        addFileNamed(macos, uniqueName(macos, app, {}));
        const std::uint32_t resources = addFolder(contents, "Resources", false);
        addFileNamed(resources, uniqueName(resources, "AppIcon", "icns"));
        ++m_bundles;
    }

    void addLink()
    {
        const std::uint32_t parent = pickParent();
        // A relative link is resolved from the folder that holds it, so one "../" per level leads
        // back to the root. From "Documents/plan", at depth 2, a target reads
        // "../../Music/song.mp3". The tree can thus be moved without breaking its links.
        std::string up;
        for (std::uint32_t i = 0; i < m_folders[parent].depth; ++i)
            up += "../";
        std::string target;
        std::string label;
        const std::uint64_t r = m_rng.below(100);
        // 45 % of the links point at a file already planned, 45 % at a folder, 5 % at nothing and
        // 5 % back up the tree. With no file planned yet the first share goes to folders.
        if (r < 45 && !m_files.empty()) {
            const Entry& file = m_entries[m_files[m_rng.below(m_files.size())]];
            const std::string& dir = m_folders[file.parent].rel;
            target = up + (dir.empty() ? file.name : dir + "/" + file.name);
            label = file.name;
        } else if (r < 90) {
            // Starts at 1 to leave out the root, whose path is empty.
            const Folder& folder = m_folders[1 + m_rng.below(m_folders.size() - 1)];
            target = up + folder.rel;
            // For a top-level folder rfind finds no slash and returns npos; adding 1 wraps to 0,
            // so the whole path is taken as the name.
            label = folder.rel.substr(folder.rel.rfind('/') + 1);
        } else if (r < 95) {
            target = "missing-" + word() + ".txt"; // dangling
            label = "broken";
        } else {
            target = m_folders[parent].depth > 1 ? "../.." : "."; // a loop, if anyone followed it
            label = "loop";
        }
        Entry e;
        e.parent = parent;
        e.kind = Kind::link;
        // The label is cut so that a link to a long name leaves room for " link" and for a suffix.
        e.name = uniqueName(parent, label.substr(0, 200) + " link", {});
        e.age = age();
        e.target = std::move(target);
        m_entries.push_back(std::move(e));
    }

    Rng m_rng;
    std::int64_t m_budget;
    // Indexes into m_folders, while m_files next to it holds indexes into m_entries; the two must
    // not be mixed up.
    std::vector<std::uint32_t> m_eligible;
    std::vector<std::uint32_t> m_files;
    std::vector<std::string> m_extensions;
    std::size_t m_filesPlanned = 0;
    std::unordered_set<std::uint64_t> m_names;
};

// Reads errno, so call it before another system call can change it. errno belongs to the calling
// thread, so the workers do not see each other's values.
QString systemError(const char* what, const std::string& path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(what), QString::fromLocal8Bit(path.c_str()),
             QString::fromLocal8Bit(std::strerror(errno)));
}

// Makes the folder first and then insists that it is empty, because the plan knows nothing of
// names already there and would run into them.
bool prepareRoot(const QByteArray& root, QString& error)
{
    if (!makePath(root, error))
        return false;
    if (isNonEmptyFolder(root)) {
        error = QStringLiteral("%1 is not empty; gen-tree writes only into a new or empty folder")
                    .arg(QString::fromLocal8Bit(root));
        return false;
    }
    return true;
}

timespec timeAt(std::time_t now, std::int64_t age)
{
    return timespec{static_cast<std::time_t>(now - age), 0};
}

} // namespace

std::optional<TreeStats> generateTree(const QByteArray& rootArg, qint64 entries, std::uint64_t seed,
                                      QString& error)
{
    const auto start = std::chrono::steady_clock::now();
    // Zero is accepted and leaves just the empty root folder.
    if (entries < 0) {
        error = QStringLiteral("--entries must not be negative");
        return std::nullopt;
    }
    QByteArray root = rootArg;
    // Without this the joined paths would hold a double slash.
    chopTrailingSlashes(root);
    if (!prepareRoot(root, error))
        return std::nullopt;

    Planner planner(entries, seed);
    planner.plan();
    // Read once, so that the ages of all files, links and folders count from the same moment,
    // however long the writing takes.
    const std::time_t now = std::time(nullptr);
    const std::string base = root.toStdString() + "/";
    const auto& folders = planner.m_folders;
    const auto& plan = planner.m_entries;

    TreeStats stats;
    stats.entries = static_cast<qint64>(plan.size());
    stats.appBundles = planner.m_bundles;
    stats.undecodableNames = planner.m_undecodable;

    // Folders first, in plan order (every parent comes before its children).
    for (std::size_t i = 1; i < folders.size(); ++i) {
        const std::string path = base + folders[i].rel;
        if (::mkdir(path.c_str(), 0755) != 0) {
            error = systemError("cannot create", path);
            return std::nullopt;
        }
        ++stats.folders;
    }

    // Files and links on several threads; each folder belongs to one thread, so the
    // files of one folder are made in plan order.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::mutex errorLock;
    std::atomic<bool> failed{false};
    std::atomic<qint64> files{0};
    std::atomic<qint64> links{0};
    // Only the first failure sets the message: exchange() returns the old value, so later ones
    // find it true. The lock keeps two workers from writing the string at once.
    const auto fail = [&](const QString& message) {
        std::lock_guard<std::mutex> guard(errorLock);
        if (!failed.exchange(true))
            error = message;
    };
    const auto makeEntries = [&](unsigned slot) {
        // Each worker reads the whole plan and takes the entries whose folder falls to it: with 8
        // threads, folder 10 belongs to slot 2. The plan is only read here, so it needs no lock.
        for (const Entry& e : plan) {
            if (failed.load(std::memory_order_relaxed))
                return;
            if (e.kind == Kind::folder || e.parent % threads != slot)
                continue;
            const std::string& dir = folders[e.parent].rel;
            const std::string path = base + (dir.empty() ? e.name : dir + "/" + e.name);
            // Access and modification time get the same value.
            const timespec times[2] = {timeAt(now, e.age), timeAt(now, e.age)};
            if (e.kind == Kind::link) {
                // The flag dates the link itself. Without it the call would follow the link, and
                // so change the time of the target or fail where the target is missing.
                if (::symlink(e.target.c_str(), path.c_str()) != 0 ||
                    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
                    fail(systemError("cannot make the link", path));
                    return;
                }
                ++links;
                continue;
            }
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                fail(systemError("cannot create", path));
                return;
            }
            // ftruncate gives the file its length without writing data, so on file systems with
            // sparse files even 8 GiB take next to no space. The time is set after that, since
            // changing the length would move it again.
            const bool ok =
                (e.size == 0 || ::ftruncate(fd, e.size) == 0) && ::futimens(fd, times) == 0;
            ::close(fd);
            if (!ok) {
                fail(systemError("cannot size", path));
                return;
            }
            ++files;
        }
    };
    // Folder times last: making an entry inside a folder moves its time.
    const auto dateFolders = [&](unsigned slot) {
        // The folders are dealt out in steps: with 4 threads, slot 1 takes 2, 6, 10 and so on.
        // Starting at 1 leaves out the root, which has no Entry and so no planned age.
        for (std::size_t i = 1 + slot; i < folders.size(); i += threads) {
            if (failed.load(std::memory_order_relaxed))
                return;
            const Entry& e = plan[planner.m_folderEntry[i - 1]];
            const timespec times[2] = {timeAt(now, e.age), timeAt(now, e.age)};
            const std::string path = base + folders[i].rel;
            if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
                fail(systemError("cannot date", path));
                return;
            }
        }
    };
    // The workers of one phase are joined before the next starts, so no file is still being made
    // when the folders get their times. After a failure the second phase does not run, and what
    // was written stays on disk.
    for (const auto& phase :
         {std::function<void(unsigned)>(makeEntries), std::function<void(unsigned)>(dateFolders)}) {
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back(phase, t);
        for (std::thread& w : workers)
            w.join();
        if (failed)
            return std::nullopt;
    }
    stats.files = files;
    stats.links = links;
    // Covers planning and writing together.
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stats;
}

} // namespace zs::bench
