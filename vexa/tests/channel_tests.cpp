/*
 * Tests the message hub on its own first, then the method channels on top of it. Both ends live in
 * one process: a test registers a handler on one side, sends from the other, and runs the event
 * loop through WaitUntil or Spin until the replies are in. Most handlers capture locals by
 * reference, so these must stay alive while deliveries can still happen. Spin is also used before
 * checking that something did not happen.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

#include "test_support.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "vexa/method_channel.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using vexa::testing::Spin;
using vexa::testing::WaitUntil;

TEST(MessageHub, DeliversMessagesAndRepliesLaterNeverInsideTheCall) {
  MessageHub hub;
  bool in_send = false;
  bool handler_ran_inside = false;
  bool reply_ran_inside_handler = false;
  bool in_handler = false;
  Bytes received;
  hub.appMessenger()->setMessageHandler("c", [&](Bytes message, AppMessenger::Reply reply) {
    // in_send is true only while Send is on the stack, so a handler called directly from it would
    // record true here. in_handler does the same for the reply.
    handler_ran_inside = in_send;
    received = message;
    in_handler = true;
    reply(Bytes{9, 8});
    in_handler = false;
  });
  Bytes answer;
  bool answered = false;
  const Bytes message{1, 2, 3};
  in_send = true;
  hub.nativeMessenger()->Send("c", message.data(), message.size(),
                              [&](const uint8_t* data, size_t size) {
                                reply_ran_inside_handler = in_handler;
                                answer.assign(data, data + size);
                                answered = true;
                              });
  in_send = false;
  // The event loop has not run yet, so the handler must not have seen the message.
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(WaitUntil([&] { return answered; }));
  EXPECT_FALSE(handler_ran_inside);
  EXPECT_FALSE(reply_ran_inside_handler);
  EXPECT_EQ(received, message);
  EXPECT_EQ(answer, (Bytes{9, 8}));
}

TEST(MessageHub, UnhandledChannelsAnswerWithTheEmptyReplyInBothDirections) {
  MessageHub hub;
  std::optional<size_t> native_reply;
  std::optional<Bytes> app_reply;
  const uint8_t byte = 0;
  hub.nativeMessenger()->Send("nobody", &byte, 1,
                              [&](const uint8_t*, size_t size) { native_reply = size; });
  hub.appMessenger()->send("nobody", Bytes{0}, [&](Bytes reply) { app_reply = reply; });
  ASSERT_TRUE(WaitUntil([&] { return native_reply && app_reply; }));
  // A handler that replied with data would give a size above 0. Zero bytes is how a sender learns
  // that nobody answered.
  EXPECT_EQ(*native_reply, 0u);
  EXPECT_TRUE(app_reply->empty());
}

TEST(MessageHub, AMessageGoesToTheHandlerInPlaceWhenItIsDelivered) {
  MessageHub hub;
  std::vector<std::string> seen;
  // Makes a handler that records its name. The name is captured by value because the inner lambda
  // outlives this call.
  auto handler = [&](const char* name) {
    return [&seen, name](const uint8_t*, size_t, BinaryReply reply) {
      seen.push_back(name);
      const uint8_t ok = 1;
      reply(&ok, 1);
    };
  };
  std::vector<size_t> replies;
  auto send = [&] {
    hub.appMessenger()->send("c", Bytes{0}, [&](Bytes reply) { replies.push_back(reply.size()); });
  };

  hub.nativeMessenger()->SetMessageHandler("c", handler("first"));
  // Still queued when the handler is replaced on the next line, so "second" must receive it.
  send();
  hub.nativeMessenger()->SetMessageHandler("c", handler("second"));  // replaced before delivery
  send();
  ASSERT_TRUE(WaitUntil([&] { return replies.size() == 2; }));
  send();
  hub.nativeMessenger()->SetMessageHandler("c", nullptr);  // cleared before delivery
  ASSERT_TRUE(WaitUntil([&] { return replies.size() == 3; }));
  // The first two messages reach "second" and get one byte each. The third finds no handler, which
  // adds no name and gives an empty reply, hence the sizes 1, 1, 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"second", "second"}));
  EXPECT_EQ(replies, (std::vector<size_t>{1, 1, 0}));
}

TEST(MessageHub, AReplyIsSentOnceAndRepliesKeepTheirOrder) {
  MessageHub hub;
  std::vector<AppMessenger::Reply> pending;
  hub.appMessenger()->setMessageHandler(
      "c", [&](Bytes, AppMessenger::Reply reply) { pending.push_back(reply); });
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    hub.nativeMessenger()->Send("c", &byte, 1, [&order](const uint8_t* data, size_t size) {
      // An empty reply is recorded as -1, which cannot be mistaken for a byte value.
      order.push_back(size ? data[0] : -1);
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return pending.size() == 4; }));
  // All messages have been handled but none answered, so even with more time no reply may show up.
  Spin();
  EXPECT_TRUE(order.empty());
  // The replies carry 10 to 13, so both their order and their pairing with the messages can be
  // seen.
  for (int i = 0; i < 4; ++i) pending[i](Bytes{static_cast<uint8_t>(10 + i)});
  pending[1](Bytes{99});  // refused
  // Waits for at least 4, and the Spin below gives a wrongly sent fifth reply time to arrive and
  // fail the comparison.
  ASSERT_TRUE(WaitUntil([&] { return order.size() >= 4; }));
  Spin();
  EXPECT_EQ(order, (std::vector<int>{10, 11, 12, 13}));
}

TEST(MessageHub, ShutDownDropsPendingDeliveriesAndMakesTheHandleUnavailable) {
  VexaDesktopMessengerRef kept;
  int delivered = 0;
  {
    MessageHub hub;
    // Takes a reference of its own, so the handle can still be queried after the hub is destroyed
    // at the end of the block.
    kept = VexaDesktopMessengerAddRef(hub.messengerRef());
    EXPECT_TRUE(VexaDesktopMessengerIsAvailable(kept));
    hub.appMessenger()->setMessageHandler("c", [&](Bytes, AppMessenger::Reply) { ++delivered; });
    const uint8_t byte = 0;
    // Queued before the shutdown and not yet delivered. The one sent after the shutdown must be
    // dropped as well.
    hub.nativeMessenger()->Send("c", &byte, 1);
    hub.shutDown();
    EXPECT_FALSE(VexaDesktopMessengerIsAvailable(kept));
    hub.nativeMessenger()->Send("c", &byte, 1);
    auto messenger = makeBinaryMessenger(kept);
    messenger->SetMessageHandler("d", [](const uint8_t*, size_t, BinaryReply) {});  // inert
    // Runs while the hub still exists, so a delivery that was not dropped would raise the counter.
    Spin();
  }
  EXPECT_EQ(delivered, 0);
  EXPECT_FALSE(VexaDesktopMessengerIsAvailable(kept));
  // Balances the AddRef above.
  VexaDesktopMessengerRelease(kept);
}

TEST(MessageHub, MessagesFromAnotherThreadArriveOnTheGuiThread) {
  MessageHub hub;
  std::thread::id handled_on;
  int count = 0;
  hub.appMessenger()->setMessageHandler("c", [&](Bytes, AppMessenger::Reply) {
    handled_on = std::this_thread::get_id();
    ++count;
  });
  BinaryMessenger* native = hub.nativeMessenger();
  std::thread sender([native] {
    const uint8_t byte = 1;
    // The byte lives on the sender's stack and the thread has ended before the event loop delivers
    // the message, so the hub has to keep its own copy.
    native->Send("c", &byte, 1);
  });
  sender.join();
  ASSERT_TRUE(WaitUntil([&] { return count == 1; }));
  // The test body runs on the GUI thread, so the handler must report this thread's id.
  EXPECT_EQ(handled_on, std::this_thread::get_id());
}

TEST(MethodChannels, NativeAndAppChannelsTalkThroughTheCodec) {
  MessageHub hub;
  MethodChannel native(hub.nativeMessenger(), "m");
  AppMethodChannel app(hub.appMessenger(), "m");
  native.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method_name == "add") {
      const auto& list = std::get<EncodableList>(call.arguments);
      // LongValue reads both integer widths, so the int32 2 and the int64 40 sent below add up to
      // an int64 42.
      result->Success(EncodableValue(list[0].LongValue() + list[1].LongValue()));
    } else if (call.method_name == "bad") {
      result->Error("bad_code", "", EncodableValue("why"));
    } else {
      result->NotImplemented();
    }
  });
  std::vector<MethodReply> replies;
  auto keep = [&](MethodReply reply) { replies.push_back(std::move(reply)); };
  app.invokeMethod("add", EncodableList{int32_t{2}, int64_t{40}}, keep);
  app.invokeMethod("bad", EncodableValue(), keep);
  app.invokeMethod("other", EncodableValue(), keep);
  ASSERT_TRUE(WaitUntil([&] { return replies.size() == 3; }));
  EXPECT_EQ(replies[0], MethodReply::Success(int64_t{42}));
  // The empty message given by the native handler arrives as no message at all.
  EXPECT_EQ(replies[1], MethodReply::Error("bad_code", std::nullopt, "why"));
  EXPECT_EQ(replies[2], MethodReply::NotImplemented());

  // A malformed call gets the empty reply; a malformed reply becomes a codec error.
  std::optional<Bytes> raw;
  hub.appMessenger()->send("m", Bytes{3, 0}, [&](Bytes reply) { raw = reply; });
  hub.appMessenger()->setMessageHandler("broken", [](Bytes, AppMessenger::Reply reply) {
    reply(Bytes{0, 77});
  });
  std::optional<std::string> codec_error;
  MethodChannel broken(hub.nativeMessenger(), "broken");
  // Only the error handler is set. If the broken reply were taken for a success, codec_error would
  // stay empty and the wait below would fail.
  broken.InvokeMethod("x", nullptr,
                      std::make_unique<MethodResultFunctions>(
                          nullptr,
                          [&](const std::string& code, const std::string&, const EncodableValue&) {
                            codec_error = code;
                          },
                          nullptr));
  ASSERT_TRUE(WaitUntil([&] { return raw && codec_error; }));
  EXPECT_TRUE(raw->empty());
  EXPECT_EQ(*codec_error, "vexa_codec_error");
}

TEST(MethodChannels, AReplyGivenUpReachesTheAppChannelWithItsLargeBytesUncopied) {
  MessageHub hub;
  MethodChannel native(hub.nativeMessenger(), "m");
  AppMethodChannel app(hub.appMessenger(), "m");
  const uint8_t* sent = nullptr;
  EncodableValue copy;
  native.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    // Four times the minimum size, so the list is well within the range that is handed over
    // without a copy.
    Bytes pixels(kSplicedListMinBytes * 4, 0x7F);
    // Moving a vector keeps its buffer, so this address stays the same for as long as the bytes
    // are only moved.
    sent = pixels.data();
    EncodableMap map;
    map.emplace("bgra", std::move(pixels));
    map.emplace("width", int32_t{2});
    EncodableValue value(std::move(map));
    // Copied before the value is given away, to have something to compare with. The copy has its
    // own buffer and does not disturb the address check.
    copy = value;
    result->Success(std::move(value));
  });
  std::optional<MethodReply> reply;
  app.invokeMethod("render", EncodableValue(),
                   [&](MethodReply answer) { reply = std::move(answer); });
  ASSERT_TRUE(WaitUntil([&] { return reply.has_value(); }));
  ASSERT_EQ(*reply, MethodReply::Success(copy));
  // The contents were compared above. The same address now shows that the buffer itself travelled
  // from handler to caller.
  EXPECT_EQ(std::get<Bytes>(std::get<EncodableMap>(reply->value).at(EncodableValue("bgra"))).data(),
            sent);

  // A caller of the plain messenger gets the same reply as one message.
  std::optional<Bytes> whole;
  hub.appMessenger()->send("m", appMethodCodec().EncodeMethodCall("render", EncodableValue()),
                           [&](Bytes bytes) { whole = std::move(bytes); });
  ASSERT_TRUE(WaitUntil([&] { return whole.has_value(); }));
  // The expected bytes come from encoding the copy in the ordinary way, so the raw reply must hold
  // the large list in its normal place.
  EXPECT_EQ(*whole, StandardMethodCodec::GetInstance().EncodeSuccessEnvelope(&copy));
}

// The coroutine keeps only the two pointers, so the channel and the output must outlive it.
QCoro::Task<> AwaitInto(AppMethodChannel* app, std::optional<MethodReply>* out) {
  *out = co_await app->invokeMethod("wait", "arg");
}

TEST(MethodChannels, AppCoroutineAwaitsTheReply) {
  MessageHub hub;
  MethodChannel native(hub.nativeMessenger(), "m");
  std::unique_ptr<MethodResult> held;
  native.SetMethodCallHandler(
      [&](const MethodCall&, std::unique_ptr<MethodResult> result) { held = std::move(result); });
  AppMethodChannel app(hub.appMessenger(), "m");
  std::optional<MethodReply> got;
  // Declared after app and got, so it is destroyed before them.
  auto task = AwaitInto(&app, &got);
  ASSERT_TRUE(WaitUntil([&] { return held != nullptr; }));
  Spin();
  // The handler has stored the result without answering, so the coroutine must still be suspended.
  EXPECT_FALSE(got);
  EXPECT_TRUE(held->Success(EncodableValue("done")));
  // The result is already claimed, so this is refused and the coroutine sees only "done".
  EXPECT_FALSE(held->Error("late"));
  ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, MethodReply::Success("done"));
}

}  // namespace
}  // namespace vexa
