# Deletes the lines that the stress programs are bound to cause, so that any other report stands out.

# There is no GPU provider on Linux.
/^quvml::OrtEvaluator::LoadModel: Specified provider is not supported/d
/Falling back to CPU ORT evaluation/d

# Malformed requests, as the library reports them. The runtime's messages may run over several lines.
/^quvml::LocalEvaluator::Predict\*: /d
/^ (index: [0-9]+ Got: |Please fix either the inputs)/d
/PredictBatched has a non-zero result code$/d

# Descriptions that the edge cases spoil on purpose, as the load compares them with the model's.
/^quvml::OrtEvaluator::LoadModel: the host/d

# Throttling callbacks of the host's that throw or are empty.
/^quvml::BaseMLEvaluator::NotifyThrottle: (The host's callback fails|bad_function_call) \(0xF865001E\)$/d
