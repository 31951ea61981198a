// The afsk unit's view of every station: each station's latest text on a line of its own,
// tagged where it was first heard, lowest tone first; stations dropped when their signal has
// been gone a while; decoding only while watched, beside the receiver and without touching it.
#include "afsk/stations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/ita2.h"
#include "modem/modem.h"
#include "sim/channel.h"

namespace {

using Event = modem::PassbandDecoder::Event;

constexpr double kRate = 8000;

std::vector<std::uint8_t> Baudot(const std::string& text) {
  std::vector<std::uint8_t> codes;
  modem::ita2::Encoder encoder;
  for (char c : text) encoder.Add(c, codes);
  return codes;
}

modem::Frame Baudot4545() { return modem::Frame{45.45, 5, 1.5, modem::Parity::None, false}; }

// `text` sent at `markHz` after a second of mark, then `silence` seconds of nothing.
std::vector<float> Station(double markHz, const std::string& text, double silence = 0) {
  modem::Tones tones;
  tones.markHz = markHz;
  modem::Modulator mod(kRate, tones);
  mod.SetFrame(Baudot4545());
  std::vector<float> audio;
  mod.KeyUp(audio);
  mod.Mark(1.0, audio);
  for (std::uint8_t c : Baudot(text)) mod.Character(c, audio);
  mod.Mark(0.5, audio);
  mod.KeyDown(audio);
  audio.resize(audio.size() + static_cast<std::size_t>(silence * kRate), 0.0f);
  for (float& s : audio) s *= 0.3f;
  return audio;
}

// The signals added, with some noise under them.
std::vector<float> Mix(std::vector<std::vector<float>> signals, double seconds) {
  std::vector<float> audio(static_cast<std::size_t>(seconds * kRate), 0.0f);
  for (const auto& s : signals) {
    for (std::size_t i = 0; i < s.size() && i < audio.size(); ++i) audio[i] += s[i];
  }
  sim::AddNoise(audio, 0.0005, 11);
  return audio;
}

void Feed(afsk::PassbandWatch& watch, const std::vector<float>& audio, std::size_t from, std::size_t to) {
  const modem::Tones tones;
  for (std::size_t i = from; i < to && i < audio.size(); i += 400) {
    watch.Process(audio.data() + i, std::min<std::size_t>(400, std::min(to, audio.size()) - i), tones, Baudot4545());
  }
}

}  // namespace

TEST(StationTexts, OneLinePerStationLowestToneFirstTaggedWhereFirstHeard) {
  afsk::StationTexts texts;
  texts.Add(Event{1, 2125, 2125, Baudot("CQ CQ\r\nDE W1AW"), false});
  texts.Add(Event{2, 1275, 1275, Baudot("RYRY"), false});
  // The decoder's estimate moves; the tag stays.
  texts.Add(Event{1, 2131, 2125, Baudot(" K"), false});
  const auto s = texts.Stations();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].markHz, 1275);
  EXPECT_EQ(s[0].text, "RYRY");
  EXPECT_EQ(s[1].markHz, 2125);
  // Line ends as one blank, shifts as the decoder follows them.
  EXPECT_EQ(s[1].text, "CQ CQ DE W1AW K");
}

TEST(StationTexts, KeepsTheLatestTextAndDropsAStationAtItsEnd) {
  afsk::StationTexts texts;
  std::string sent;
  for (int i = 0; i < 40; ++i) sent += "LINE " + std::to_string(i) + " ";
  texts.Add(Event{7, 1500, 1500, Baudot(sent), false});
  texts.Add(Event{8, 900, 900, Baudot("OTHER"), false});
  auto s = texts.Stations();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].text.size(), afsk::StationTexts::kKeep);
  EXPECT_EQ(s[1].text.substr(s[1].text.size() - 8), "LINE 39 ");
  texts.Add(Event{7, 1500, 1500, {}, true});
  s = texts.Stations();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].text, "OTHER");
}

TEST(StationTexts, AsciiStationsTakeTheirCodesAsCharacters) {
  afsk::StationTexts texts(7);
  texts.Add(Event{1, 1000, 1000, {'H' | 0x80, 'I', '\r', '\n', 0x07, '!'}, false});
  ASSERT_EQ(texts.Stations().size(), 1u);
  EXPECT_EQ(texts.Stations()[0].text, "HI !");
}

// Two stations on the air, then nothing: both come up on their own, each with its own text,
// and both go some seconds after their signals have stopped.
TEST(PassbandWatch, PicksUpStationsAndDropsThemAfterSilence) {
  const std::vector<float> audio =
      Mix({Station(1275, "CQ CQ DE K1ABC K1ABC K"), Station(2125, "QRZ DE W1AW W1AW K")}, 20);
  afsk::PassbandWatch watch(kRate, {});
  // Not watched: nothing is decoded.
  Feed(watch, audio, 0, audio.size() / 4);
  EXPECT_TRUE(watch.Stations().empty());
  watch.Watch(true);
  const std::size_t signalEnd = static_cast<std::size_t>(6.5 * kRate);
  Feed(watch, audio, 0, signalEnd);
  auto s = watch.Stations();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NEAR(s[0].markHz, 1275, 10);
  EXPECT_NEAR(s[1].markHz, 2125, 10);
  EXPECT_NE(s[0].text.find("DE K1ABC K1ABC"), std::string::npos) << s[0].text;
  EXPECT_NE(s[1].text.find("DE W1AW W1AW"), std::string::npos) << s[1].text;
  // A second of silence is not the end of a station; several are.
  Feed(watch, audio, signalEnd, signalEnd + static_cast<std::size_t>(kRate));
  EXPECT_EQ(watch.Stations().size(), 2u);
  Feed(watch, audio, signalEnd + static_cast<std::size_t>(kRate), audio.size());
  EXPECT_TRUE(watch.Stations().empty());
  // A new watch starts empty.
  Feed(watch, audio, 0, signalEnd);
  ASSERT_EQ(watch.Stations().size(), 2u);
  watch.Watch(false);
  watch.Watch(true);
  EXPECT_TRUE(watch.Stations().empty());
}
