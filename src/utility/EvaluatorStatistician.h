#pragma once

#include <chrono>
#include <cstdint>

namespace quvml::utility {

/// Running statistics of one worker's batch prediction times. One thread at a time.
class EvaluatorStatistician {
public:
    void AddSample(std::chrono::milliseconds time);

    /// The fast average, rounded; `fallback` until there are four samples.
    std::chrono::milliseconds GetExpectedBatchInferenceTime(std::chrono::milliseconds fallback) const;

private:
    static constexpr std::uint64_t kSamplesForAnEstimate = 4;
    static constexpr double kFastWeight = 0.5;
    static constexpr double kSlowWeight = 0.01;

    std::uint64_t mSampleCount = 0;
    float mMean = 0;
    float mFastAverage = 0;
    float mSlowAverage = 0;
};

/// Adds its own lifetime, in whole milliseconds, as a sample.
class ScopedTimer {
public:
    explicit ScopedTimer(EvaluatorStatistician& statistician) : mStatistician(&statistician) {}
    ~ScopedTimer();

    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    EvaluatorStatistician* mStatistician;
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
};

} // namespace quvml::utility
