// What every fuzz target needs around the code it drives: a scratch working
// folder for the event log and the files it writes, and a log that does not
// grow without end over millions of inputs.
#pragma once

#include <string>

namespace fuzzing {

// Makes a fresh folder under the temporary directory the working folder
// (removed again at exit). Every log line is echoed on standard output too:
// -close_fd_mask=1 keeps long runs quiet. Call once, from
// LLVMFuzzerInitialize, with its arguments: the paths among them (corpus
// folders, inputs, the artifact prefix and the dictionary) are made absolute
// first, and crash reports go to the folder the fuzzer was started in unless
// -artifact_prefix says otherwise.
void enter_scratch_folder(const std::string& target, int* argc, char*** argv);

// Call once per input: now and then removes the event log when it has grown
// past a few megabytes.
void keep_log_small();

}  // namespace fuzzing
