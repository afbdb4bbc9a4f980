// How a broker operation's error is classed for the exit status and the JSON error object.
#include <gtest/gtest.h>

#include "output.hpp"

namespace quennet::cli {
namespace {

TEST(OperationFailure, AnHttpAnswerWithAStatusIsTheBrokersRefusal) {
    struct Case {
        CoreError error;
        Failure failure;
    };
    const Case cases[] = {
        {CoreError::http("HTTP 500 from http://h/api/suggest: boom", 500), Failure::BrokerRejected},
        {CoreError::http("HTTP 404 from http://h/x: ", 404), Failure::BrokerRejected},
        // No answer came: the connection's failure, whatever the text looks like.
        {CoreError::http("http://h/api/suggest: Couldn't connect to server"), Failure::Connection},
        {CoreError::http("HTTP 500 from http://h/api/suggest: boom"), Failure::Connection},
        // A step tag decides first.
        {CoreError::http("HTTP 502 from http://h/api/orders/single: x", 502).at_step(ErrorStep::OrderStateUnknown),
         Failure::StateUnknown},
        {CoreError::http("http://h/: timed out").at_step(ErrorStep::Timeout), Failure::Timeout},
        {CoreError::json("invalid type"), Failure::BrokerRejected},
        {CoreError::config("Invalid order side: HOLD"), Failure::BrokerRejected},
        {CoreError::live_account_guard("A1", false), Failure::AccountGuard},
        {CoreError::io("Failed to read JSON: x"), Failure::Connection},
        {CoreError::websocket("closed"), Failure::Connection},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_name(operation_failure(c.error)), failure_name(c.failure)) << c.error.display();
    }
}

}  // namespace
}  // namespace quennet::cli
