// Codes repeated for a client that nobody answers fold into the one of the
// same unit and function waiting at the back of the queue.

#include "daemon/command_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A repeat from this client may be merged because nobody waits for an answer to it, while each
// command of kOther needs its own.
constexpr ClientId kRadio = 0;
constexpr ClientId kOther = 7;

X10Command code(int house, int unit, X10Function function, int steps = 0) {
    X10Command command;
    command.house = house;
    command.unit = unit;
    command.function = function;
    command.dim_steps = steps;
    return command;
}

TEST(CommandQueueFold, ADimWaitingForTheLineTakesTheStepsOfTheNextOneUpToACodesMost) {
    const X10Command dim = code(11, 9, X10Function::dim, 1);
    CommandQueue queue;
    queue.add_client(kRadio, dim, "radio K");
    // The waiting Dim starts with 1 step and each fold adds 1, so with a limit of 22 the 21 folds
    // here fill it exactly.
    for (int i = 0; i < kMaxDimSteps - 1; ++i) ASSERT_TRUE(queue.fold_into_last(kRadio, dim)) << i;
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.at(0).command.dim_steps, kMaxDimSteps);
    EXPECT_FALSE(queue.fold_into_last(kRadio, dim)) << "a code carries 22 steps at most";
    // A refused fold must leave the waiting steps alone, so that the caller can queue the refused
    // code as a command of its own without sending steps twice.
    EXPECT_EQ(queue.at(0).command.dim_steps, kMaxDimSteps);

    CommandQueue on;
    on.add_client(kRadio, code(1, 1, X10Function::on), "radio A1");
    // On carries no steps, so folding it adds nothing and simply drops the repeat.
    EXPECT_TRUE(on.fold_into_last(kRadio, code(1, 1, X10Function::on)));
    EXPECT_EQ(on.size(), 1u) << "an On waiting is that On again";
}

TEST(CommandQueueFold, NothingFoldsIntoACodeOnTheLineAnotherCodeOrAnotherClientsCommand) {
    const X10Command dim = code(11, 9, X10Function::dim, 1);
    struct Case {
        const char* what;
        X10Command waiting;
        ClientId owner;
        bool in_flight;
        X10Command next;
    };
    // Each row breaks one condition of a fold and keeps the others, so a failure points at the
    // condition that was lost.
    const Case cases[] = {
        {"on the line already", dim, kRadio, true, dim},
        {"another unit", dim, kRadio, false, code(11, 10, X10Function::dim, 1)},
        {"another house", dim, kRadio, false, code(12, 9, X10Function::dim, 1)},
        {"Bright after Dim", dim, kRadio, false, code(11, 9, X10Function::bright, 1)},
        {"Off after On", code(1, 1, X10Function::on), kRadio, false, code(1, 1, X10Function::off)},
        {"another client's, which waits for its answer", dim, kOther, false, dim},
    };
    for (const Case& c : cases) {
        CommandQueue queue;
        queue.add_client(c.owner, c.waiting, "waiting");
        // Nothing sends commands in this test, so the flag is set by hand. A code already going
        // out can't take more steps.
        queue.at(0).in_flight = c.in_flight;
        EXPECT_FALSE(queue.fold_into_last(kRadio, c.next)) << c.what;
        EXPECT_EQ(queue.size(), 1u) << c.what;
        EXPECT_EQ(queue.at(0).command.dim_steps, c.waiting.dim_steps) << c.what;
    }

    // Only the back of the queue takes it: a Dim never overtakes what was
    // queued after the one it would join.
    CommandQueue queue;
    queue.add_client(kRadio, dim, "radio K");
    // This On is for the same unit as the Dim, yet it still stands between the Dim and its repeat.
    queue.add_client(kOther, code(11, 9, X10Function::on), "pl k9 on");
    EXPECT_FALSE(queue.fold_into_last(kRadio, dim));
    queue.add_file("K9Dim");
    EXPECT_FALSE(queue.fold_into_last(kRadio, dim)) << "a command file is nobody's";
    EXPECT_EQ(queue.at(0).command.dim_steps, 1);
}

}  // namespace
