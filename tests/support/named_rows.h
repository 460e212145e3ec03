#pragma once

// Names each case of a parameterized GoogleTest table by its own sName field, so that a failure
// tells which row failed and every row runs on its own.

#include <gtest/gtest.h>
#include <string>

struct TRowName
{
    template <typename TCase>
    std::string operator()(const ::testing::TestParamInfo<TCase> &info) const
    {
        return std::string(info.param.sName);
    }
};
