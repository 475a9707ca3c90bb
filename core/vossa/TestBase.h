#pragma once

#include <gtest/gtest.h>

namespace vossa {

/// The base of a suite's fixture.
class TestBase : public testing::Test {
public:
    ~TestBase() override = default;
};

/// The base of a value-parameterised suite's fixture.
template <typename T>
struct ParamTestBase : TestBase, testing::WithParamInterface<T> {
    ~ParamTestBase() override = default;
};

} // namespace vossa
