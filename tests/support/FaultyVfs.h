#pragma once

#include <atomic>
#include <memory>
#include <sqlite3.h>

namespace zs::test {

// SQLite's default file layer with one failure planted: once armed, the nth write point
// (a write, a sync or a truncate of any file SQLite keeps, as chosen) fails with the
// given code, and every other one works. Installed as the default layer while it lives,
// so it reaches every connection opened meanwhile; make it before them and drop it after.
class FaultyVfs {
public:
    enum Point : unsigned { write = 1, sync = 2, truncate = 4, any = 7 };

    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs&) = delete;
    FaultyVfs& operator=(const FaultyVfs&) = delete;

    // Counts the chosen points from now on; the nth (from 1) fails with `code`. 0: none.
    void arm(int nth, int code, unsigned points = any);
    void disarm() { arm(0, SQLITE_OK); }
    // Whether the armed failure has been handed out.
    bool fired() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace zs::test
