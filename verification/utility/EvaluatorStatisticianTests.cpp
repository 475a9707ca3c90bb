#include "utility/EvaluatorStatistician.h"

#include <vossa/vossa.h>

#include <chrono>
#include <thread>

VOSSA_TAGS("vorpa");

namespace quvml::utilitytests {
namespace {

using namespace std::chrono_literals;
using utility::EvaluatorStatistician;

constexpr auto kArea = "quvmachinelearning.utility.EvaluatorStatistician";

void Time2ms(EvaluatorStatistician& statistician)
{
    const utility::ScopedTimer timer(statistician);
    // MinGW rounds a sleep down to whole milliseconds, so the clock that the timer reads decides.
    const auto end = std::chrono::steady_clock::now() + 2ms;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_until(end);
    }
}

} // namespace

class EvaluatorStatisticianTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, EvaluatorStatisticianTests, TestBasic)
{
    EvaluatorStatistician statistician;
    ASSERT_EQ(statistician.GetExpectedBatchInferenceTime(3ms), 3ms);
    for (const auto sample : {0ms, 1ms, 2ms}) {
        statistician.AddSample(sample);
        ASSERT_EQ(statistician.GetExpectedBatchInferenceTime(3ms), 3ms);
    }
    for (const auto estimate : {61ms, 91ms, 106ms, 114ms, 117ms, 119ms, 120ms, 121ms}) {
        statistician.AddSample(121ms);
        ASSERT_EQ(statistician.GetExpectedBatchInferenceTime(5000ms).count(), estimate.count());
    }
    ASSERT_EQ(statistician.GetExpectedBatchInferenceTime(3ms), 121ms);
}

VOSSA_TEST_F(kArea, EvaluatorStatisticianTests, TestBasicScoped)
{
    EvaluatorStatistician statistician;
    for (int sample = 0; sample < 3; ++sample) {
        Time2ms(statistician);
        ASSERT_EQ(statistician.GetExpectedBatchInferenceTime(3ms), 3ms);
    }
    Time2ms(statistician);
    // With a default below the bound, only the samples can reach it.
    ASSERT_GE(statistician.GetExpectedBatchInferenceTime(0ms).count(), 2);
}

} // namespace quvml::utilitytests
