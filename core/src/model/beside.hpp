#pragma once

namespace quennet {

// A value kept beside a record's own fields, for front ends: it always compares equal, so that
// the record's equality stays that of its own fields, and no record reader or writer knows it.
template <class T>
struct Beside {
    T value{};
    bool operator==(const Beside&) const { return true; }
};

}  // namespace quennet
