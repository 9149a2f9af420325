/*
 * Checks what a host callback receives for each kind of message, and what the senders do when no
 * callback is given, when it throws, or when a text is too long. A recorder takes the host's place
 * and keeps every call with its code, text and length, while a log capture counts the failures
 * that are logged. The JSON builders are compared as exact text, so blanks, line breaks and key
 * order are part of the contract.
 */
#include "pipeline/HostMessages.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "kit/HostRecorder.h"
#include "kit/TestKit.h"

namespace {

TEST(SendHostMessage, PassesTextWithByteLengthAndNulAfter) {
  kit::HostRecorder host;
  // The second text holds a two-byte and a three-byte character: it is 12 characters but 15 bytes,
  // and 15 is the length that must arrive.
  const std::string texts[] = {"{}", "{\"k\" : \"\xC3\xA9\xE2\x82\xAC\"}", ""};
  for (const std::string& text : texts) {
    SendHostMessage(&kit::HostRecorder::Callback, kMsgMessages, text);
  }
  auto got = host.Messages();
  ASSERT_EQ(3u, got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(kMsgMessages, got[i].code);
    EXPECT_FALSE(got[i].null_text);
    EXPECT_EQ(static_cast<int>(texts[i].size()), got[i].length);
    EXPECT_EQ(texts[i], got[i].text);
    EXPECT_TRUE(got[i].nul_after);
  }
}

TEST(SendHostMessage, PackageEndGoesAsNullAndZero) {
  kit::HostRecorder host;
  SendHostMessage(&kit::HostRecorder::Callback, kMsgPackageEnd);
  // The package end discards a text given with it, so both calls look alike to the host.
  SendHostMessage(&kit::HostRecorder::Callback, kMsgPackageEnd, "{}");
  auto got = host.OfCode(kMsgPackageEnd);
  ASSERT_EQ(2u, got.size());
  for (const kit::HostMessage& m : got) {
    EXPECT_TRUE(m.null_text);
    EXPECT_EQ(0, m.length);
  }
}

TEST(SendHostMessage, NullCallbackSendsNothing) {
  // These calls have nothing to assert: without the null check they would crash the test.
  SendHostMessage(nullptr, kMsgError, "{}");
  SendHostMessage(nullptr, kMsgPackageEnd);
  SendScanError(nullptr, 2, kErrorSms);
}

int Throwing(CallbackTypeExtend, const char*, int) { throw std::runtime_error("host failure"); }
// An int is not a std::exception, so a sender that catches only that type would let this one
// escape.
int ThrowingInt(CallbackTypeExtend, const char*, int) { throw 7; }

TEST(SendHostMessage, WhatTheHostThrowsStaysWithTheSender) {
  kit::LogCapture log;
  SendHostMessage(&Throwing, kMsgProgressStep, "{}");
  SendHostMessage(&ThrowingInt, kMsgPackageEnd);
  // Both throws are logged, but only the exception has a message of its own to log.
  EXPECT_EQ(1u, log.Count(3, "host failure"));
  EXPECT_EQ(2u, log.Count(3, "host callback threw"));
}

// A text past the callback's int length is never sent with a wrong length:
// a document is refused (9), any other message dropped; both logged.
TEST(SendHostDocument, ATextPastTheLimitIsNotSent) {
  EXPECT_EQ(static_cast<size_t>(INT_MAX), HostTextLimit());
  // Lowers the limit so the edge can be tried with 10 and 11 bytes; the default is read before
  // this.
  kit::ScopedHostTextLimit limit(10);
  kit::HostRecorder host;
  kit::LogCapture log;
  EXPECT_EQ(0, SendHostDocument(&kit::HostRecorder::Callback, kMsgBooks, std::string(10, 'x')));
  EXPECT_EQ(9, SendHostDocument(&kit::HostRecorder::Callback, kMsgBooks, std::string(11, 'x')));
  SendHostMessage(&kit::HostRecorder::Callback, kMsgProgressStep, std::string(11, 'x'));
  SendHostMessage(&kit::HostRecorder::Callback, kMsgPackageEnd);
  // With no callback the same 11 bytes give 0 instead of 9 and add no log line, so the count below
  // stays at two.
  EXPECT_EQ(0, SendHostDocument(nullptr, kMsgBooks, std::string(11, 'x')));
  ASSERT_EQ(2u, host.Messages().size());
  EXPECT_EQ(10, host.Messages()[0].length);
  EXPECT_EQ(kMsgPackageEnd, host.Messages()[1].code);
  EXPECT_EQ(2u, log.Count(3, "too long for the host"));
}

TEST(GenerateErrorJsonString, WritesCodeLineAndWordInKeyOrder) {
  struct Case {
    int code;
    ErrorSite site;
    const char* text;
  };
  const Case cases[] = {
      {2, kErrorSms, "{\n   \"error_code\" : 2,\n   \"line\" : 809,\n   \"search_type\" : \"sms\"\n}"},
      {6, kErrorPhotoFinal, "{\n   \"error_code\" : 6,\n   \"line\" : 1315,\n   \"search_type\" : \"photo\"\n}"},
      {1, kErrorSafariHistory,
       "{\n   \"error_code\" : 1,\n   \"line\" : 957,\n   \"search_type\" : \"safari hisotry\"\n}"},
      {7, kErrorVoiceMail, "{\n   \"error_code\" : 7,\n   \"line\" : 862,\n   \"search_type\" : \"voice mail\"\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site.search_type);
    EXPECT_EQ(c.text, GenerateErrorJsonString(c.code, c.site.search_type, c.site.line));
  }
}

TEST(GenerateErrorJsonString, SitesKeepTheirFixedLines) {
  // Photos fail at two sites; the host tells them apart by the line.
  EXPECT_EQ(1105, kErrorPhoto.line);
  EXPECT_EQ(1315, kErrorPhotoFinal.line);
  EXPECT_STREQ(kErrorPhoto.search_type, kErrorPhotoFinal.search_type);
}

TEST(SendScanError, SendsOneErrorMessage) {
  kit::HostRecorder host;
  SendScanError(&kit::HostRecorder::Callback, 3, kErrorCalendar);
  auto got = host.Messages();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(kMsgError, got[0].code);
  // Word and line are written out here, so a changed kErrorCalendar fails the test.
  EXPECT_EQ(GenerateErrorJsonString(3, "calendar", 1343), got[0].text);
}

TEST(GenerateMediaJsonString, WritesBothPathsWithoutDomain) {
  // The domain is filled in to prove that it is left out of the JSON.
  FileItem item{"/b/12/1234", "Media/DCIM/100APPLE/IMG_0001.JPG", "CameraRollDomain"};
  EXPECT_EQ(
      "{\n   \"relative_fullpath\" : \"Media/DCIM/100APPLE/IMG_0001.JPG\",\n"
      "   \"src_fullpath\" : \"/b/12/1234\"\n}",
      GenerateMediaJsonString(item));
}

}  // namespace
