#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace vossa {

/// The tags of one source file, in ascending order.
using TagSet = std::set<std::string>;

/// The area name and, if there are tags, "/" and the tags joined by ", ".
GTEST_API_ std::string BuildSuiteName(std::string_view areaName, const TagSet& tags);

/// The prefix of a value-parameterised instantiation, by the same rule as a suite's name.
GTEST_API_ std::string BuildInstantiationPrefix(std::string_view areaName, const TagSet& tags);

} // namespace vossa
