#pragma once
// Port components on scripted modems: each COM number's device is a fake
// modem on virtual time, an open failure, or nothing (no such port).  The
// fakes stay behind this header, so that a test of windows can use them
// beside the UI fakes.

#include "platform/serial/fxcomport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FakeModemPort;

// One scripted modem; a handle that stays valid while the fixture lives.
class TScriptedModem {
public:
    explicit TScriptedModem(std::shared_ptr<FakeModemPort> modem) : modem_(std::move(modem)) {}
    // Reply lines to a command (compared without regard to case; "AT*" matches any rest).
    void AddReply(const std::string& command, const std::string& reply, int64_t delayMs = 0);
    std::string Output() const;                // every byte the port sent
    std::vector<std::string> Commands() const; // every command line

private:
    std::shared_ptr<FakeModemPort> modem_;
};

class ModemPortTest : public ::testing::Test {
protected:
    ModemPortTest();
    ~ModemPortTest() override;
    void SetUp() override;
    void TearDown() override;

    // A modem that answers only what it is told to.
    TScriptedModem ModemOn(int com);
    // Opening the COM number fails with code (and text as the device's own sentence).
    void FailureOn(int com, int code, std::string text = {});
    // Opening it raises an exception that is no port error.
    void ThrowOn(int com);
    void OpenOn(int com);
    int64_t NowMs() const;

    TFxComPort port;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
