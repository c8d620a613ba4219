#pragma once

#include "netns/netnslab.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// A whole lab (NetnsLab::buildAll) for each test. Skips, saying why, where none can be built
// here, or where missingProgram() names what else the test needs. A subclass's SetUp calls this
// one first and returns when IsSkipped() or HasFatalFailure().
class NetnsLabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString reason = NetnsLab::unavailableReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        const QString missing = missingProgram();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        lab_ = std::make_unique<NetnsLab>();
        QString error;
        ASSERT_TRUE(lab_->buildAll(&error)) << error.toStdString();
    }

    // Stops everything inside, then deletes the namespaces.
    void TearDown() override { lab_.reset(); }

    // Why the test cannot run here beyond the lab itself (a program not installed), or empty.
    virtual QString missingProgram() const { return {}; }

    std::unique_ptr<NetnsLab> lab_;
};

} // namespace corvane::test
