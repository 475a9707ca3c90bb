/*
 * Keeps running averages of durations that timers report when they are destroyed; the estimate
 * comes from the fast one. The first sample sets all the averages, so none has to climb from zero.
 */
#include "utility/EvaluatorStatistician.h"

#include <cmath>

namespace quvml::utility {
namespace {

float Blend(float average, float sample, double weight)
{
    return static_cast<float>((1 - weight) * average + sample * weight);
}

} // namespace

void EvaluatorStatistician::AddSample(std::chrono::milliseconds time)
{
    const auto sample = static_cast<float>(time.count());
    if (++mSampleCount == 1) {
        mMean = mFastAverage = mSlowAverage = sample;
        return;
    }
    mSlowAverage = Blend(mSlowAverage, sample, kSlowWeight);
    // From an average of 10, a sample of 20 moves the fast average to 15 and the slow one to 10.1.
    mFastAverage = Blend(mFastAverage, sample, kFastWeight);
    mMean += (sample - mMean) / static_cast<float>(mSampleCount);
}

std::chrono::milliseconds EvaluatorStatistician::GetExpectedBatchInferenceTime(std::chrono::milliseconds fallback) const
{
    return mSampleCount < kSamplesForAnEstimate ? fallback : std::chrono::milliseconds(std::llround(mFastAverage));
}

ScopedTimer::~ScopedTimer()
{
    const auto elapsed = std::chrono::steady_clock::now() - mStart;
    // The cast cuts off fractions, so 2.9 ms counts as 2.
    mStatistician->AddSample(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed));
}

} // namespace quvml::utility
