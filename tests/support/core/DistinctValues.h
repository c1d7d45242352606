#pragma once
// A parameter set for tests whose every value differs from its start value: TV n's
// corners are n1, n2, 10n3 and n4; the warp and loop values lie inside their ranges.

#include "core/params/ParameterSet.h"

namespace korvane::test {

inline ParameterValues distinctValues()
{
    ParameterValues v{};
    for (int n = 1; n <= 4; ++n) {
        v[param::corner(n, ParamKind::TopLeftX)] = n * 10 + 1;
        v[param::corner(n, ParamKind::TopLeftY)] = n * 10 + 2;
        v[param::corner(n, ParamKind::TopRightX)] = 1000 + n * 10 + 3;
        v[param::corner(n, ParamKind::TopRightY)] = n * 10 + 4;
    }
    v[param::WRH] = 150;
    v[param::WRV] = 60;
    v[param::WPH] = 7;
    v[param::WPV] = 93;
    v[param::LR] = 10;
    v[param::LT] = 599;
    return v;
}

}  // namespace korvane::test
