#include "onnxruntime/win/AdapterSelection.h"

#include "tests/Support.h"
#include "utility/Diagnostics.h"

#include <quvml/graphics/ScopedScript.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quvml::tests {
namespace {

using graphics::software::AdapterProperties;
using graphics::software::Call;
using ort::GetAvailableVideoMemory;

/// The cases tell adapters apart by their free memory.
class AdapterSelectionTest : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(graphics::software::LiveObjectCount(), mObjectsBefore); }

    const std::size_t mObjectsBefore = graphics::software::LiveObjectCount();
    graphics::software::ScopedScript mScript;
};

TEST_F(AdapterSelectionTest, FirstHardwareAdapterGivesTheFreeMemory)
{
    const AdapterProperties basicRender{.mVendorId = 0x1414, .mDeviceId = 0x8C, .mBudget = 1};
    const AdapterProperties software{.mFlags = DXGI_ADAPTER_FLAG_SOFTWARE, .mBudget = 2};
    const AdapterProperties card{.mBudget = 1000, .mUsage = 300};
    const std::tuple<const char*, std::vector<AdapterProperties>, std::uint64_t> cases[] = {
        {"no adapter", {}, 0},
        {"no hardware", {basicRender, software}, 0},
        {"first of two cards", {software, basicRender, card, {.mBudget = 9000}}, 700},
        {"only the vendor of the basic driver", {{.mVendorId = 0x1414, .mBudget = 3}, card}, 3},
        {"only the device of the basic driver", {{.mDeviceId = 0x8C, .mBudget = 4}, card}, 4},
        {"software flag among others", {{.mFlags = DXGI_ADAPTER_FLAG_SOFTWARE | 1, .mBudget = 5}, card}, 5},
        {"usage above the budget", {{.mBudget = 1000, .mUsage = 1001}, card}, 0},
    };
    for (const auto& [name, adapters, freeBytes] : cases) {
        mScript.SetAdapters(adapters);
        EXPECT_EQ(GetAvailableVideoMemory(), freeBytes) << name;
    }
}

TEST_F(AdapterSelectionTest, OnlyAFailedDescriptionMovesOnToTheNextAdapter)
{
    mScript.SetAdapters({{.mBudget = 1}, {.mBudget = 2}});
    const std::pair<Call, std::uint64_t> cases[] = {
        {Call::kGetAdapterDesc, 2}, {Call::kEnumAdapter, 0}, {Call::kQueryVideoMemory, 0}};
    for (const auto& [call, freeBytes] : cases) {
        mScript.SetResultOnce(call, E_OUTOFMEMORY);
        EXPECT_EQ(GetAvailableVideoMemory(), freeBytes) << static_cast<int>(call);
    }
}

TEST_F(AdapterSelectionTest, FactoryFailureIsThrownWithItsCodeAndTracedFromLevel5)
{
    mScript.SetResult(Call::kCreateFactory, DXGI_ERROR_UNSUPPORTED);
    const auto traceAt = [](int level) {
        quvcore::debug::SetTraceLevel(kTraceCategory, level);
        return support::LogOf(
            [] { EXPECT_THAT(GetAvailableVideoMemory, support::ThrowsResult(DXGI_ERROR_UNSUPPORTED)); });
    };
    EXPECT_EQ(traceAt(4), "");
    EXPECT_EQ(traceAt(5), "[quvmachinelearning] Failed to create DXGI factory: -2005270524\r\n");
    quvcore::debug::SetTraceLevel(kTraceCategory, quvcore::debug::kDefaultTraceLevel);
}

} // namespace
} // namespace quvml::tests
