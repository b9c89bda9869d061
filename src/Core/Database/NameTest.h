#pragma once

#include <functional>
#include <QtGlobal>

namespace zs {

// A test of one name: its bytes as stored, NUL-terminated, and their length.
using NameTest = std::function<bool(const char* name, qsizetype size)>;
// Makes one test per scanning thread, so that a test may keep state of its own (a
// compiled expression, a buffer) without locks. May throw; so may the tests it makes.
using NameTestFactory = std::function<NameTest()>;

} // namespace zs
