#pragma once

#include "BaseMLEvaluator.h"

#include <gmock/gmock.h>

#include <cstdint>

namespace quvml {

/// An evaluator without a worker: requests stay in its queue until the case takes them.
class EvaluatorMock final : public BaseMLEvaluator {
public:
    static constexpr Identifier<EvaluatorMock> kId{"E73D12B2-C6E7-45B8-89F3-4C26EEC106ED"};

    static InterfaceRef<EvaluatorMock> Create() { return CreateComponent<EvaluatorMock>(); }

    std::int32_t ReservedOperation() override { return 0; }
    bool Pause() override { return true; }
    bool Resume() override { return true; }
    InterfaceRef<UnknownBase> GetInstanceRef() override { return GetSharedFromThis(); }
    MOCK_METHOD(void, MarkQueueHasPendingFeatures, (), (override));
    const char* GetEvaluatorName() const override { return "EvaluatorMock"; }

    void SetShouldUseBatching(bool /*shouldUseBatching*/) override {}
    Future<void> Start() override { return quvcore::async::MakeReadyFuture<void>(); }

    /// Returns when every notice posted before the call has been delivered.
    void WaitForThrottleNotifications() { mNotificationExecutor->WaitUntilIdle(); }

private:
    void* QueryMap(const _GUID& id) override
    {
        return FindPart<EvaluatorMock, BaseMLEvaluator, IMLEvaluator, IMLEvaluatorPrivate>(this, id);
    }
};

using EvaluatorMockRef = InterfaceRef<EvaluatorMock>;

} // namespace quvml
