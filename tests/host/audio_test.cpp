// Audio files and devices: WAV files read back as written, several channels mixed to one, a
// WAV stream on a pipe, and failures that say what could not be opened.
#include "host/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/testing.h"

namespace {

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/audio_" + std::to_string(host::testing::ProcessId()) + "_" + name;
}

// A WAV file of the sample bytes `data` (`channels` interleaved, `bits` a sample, format 3 IEEE
// float or 1 integer PCM), written byte by byte.
bool WriteWav(const std::string& path, int rate, int channels, std::uint16_t format, int bits,
              const std::string& data) {
  std::string b;
  auto u32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&b](std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  const auto dataBytes = static_cast<std::uint32_t>(data.size());
  const auto ch = static_cast<std::uint16_t>(channels);
  const auto bytes = static_cast<std::uint16_t>(bits / 8);
  b += "RIFF";
  u32(36 + dataBytes);
  b += "WAVEfmt ";
  u32(16);
  u16(format);
  u16(ch);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * ch * bytes);
  u16(static_cast<std::uint16_t>(ch * bytes));
  u16(static_cast<std::uint16_t>(bits));
  b += "data";
  u32(dataBytes);
  b += data;
  std::ofstream out(path, std::ios::binary);
  out << b;
  return static_cast<bool>(out);
}

// A WAV file of 32-bit float samples, `channels` interleaved.
bool WriteFloatWav(const std::string& path, int rate, int channels, const float* frames, std::size_t count) {
  std::string data;
  for (std::size_t i = 0; i < count * static_cast<std::size_t>(channels); ++i) {
    std::uint32_t v;
    std::memcpy(&v, &frames[i], 4);
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<char>(v >> (8 * k)));
  }
  return WriteWav(path, rate, channels, 3, 32, data);
}

// A WAV file of 16-bit integer samples, `channels` interleaved.
bool WritePcm16Wav(const std::string& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
  std::string data;
  for (const std::int16_t v : samples) {
    const auto u = static_cast<std::uint16_t>(v);
    data.push_back(static_cast<char>(u));
    data.push_back(static_cast<char>(u >> 8));
  }
  return WriteWav(path, rate, channels, 1, 16, data);
}

std::vector<float> ReadAll(host::AudioSource& src) {
  std::vector<float> all;
  float buf[1000];
  while (std::size_t n = src.Read(buf, 1000)) all.insert(all.end(), buf, buf + n);
  return all;
}

TEST(AudioFiles, WavWrittenReadsBackAtItsRateWithin16BitSteps) {
  const std::string path = TempPath("tone.wav");
  std::vector<float> tone(3000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
  {
    auto sink = host::OpenAudioSink(path, 11025);
    sink->Write(tone.data(), 1000);
    sink->Write(tone.data() + 1000, 2000);
  }
  auto src = host::OpenAudioSource(path);
  EXPECT_DOUBLE_EQ(src->sampleRate(), 11025);
  const auto back = ReadAll(*src);
  EXPECT_TRUE(src->ended());
  ASSERT_EQ(back.size(), tone.size());
  for (std::size_t i = 0; i < tone.size(); ++i) ASSERT_NEAR(back[i], tone[i], 1.0 / 32767) << i;
  std::filesystem::remove(path);
}

// 16-bit samples come in as their value over 32768, the full range, in blocks of any length,
// one channel alone, mixed or chosen.
TEST(AudioFiles, SixteenBitSamplesReadAsTheirValueOver32768) {
  const std::string path = TempPath("pcm16.wav");
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 43; ++i) samples.push_back(static_cast<std::int16_t>(i * 1523 - 32768));
  samples.push_back(32767);
  samples.push_back(-1);
  const auto value = [&](std::size_t i) { return static_cast<float>(samples[i]) / 32768.0f; };
  ASSERT_TRUE(WritePcm16Wav(path, 8000, 1, samples));
  auto mono = host::OpenAudioSource(path);
  std::vector<float> back;
  for (std::size_t block : {5u, 16u, 1u, 100u}) {
    std::vector<float> buf(block);
    back.insert(back.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(mono->Read(buf.data(), block)));
  }
  ASSERT_EQ(back.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(back[i], value(i)) << i;
  // The same samples as 22 stereo frames.
  ASSERT_TRUE(WritePcm16Wav(path, 8000, 2, samples));
  auto mixed = host::OpenAudioSource(path);
  const auto both = ReadAll(*mixed);
  auto right = host::OpenAudioSource(path, 48000, host::AudioChannel::Right);
  const auto second = ReadAll(*right);
  ASSERT_EQ(both.size(), samples.size() / 2);
  ASSERT_EQ(second.size(), samples.size() / 2);
  for (std::size_t i = 0; i < both.size(); ++i) {
    EXPECT_EQ(both[i], (value(2 * i) + value(2 * i + 1)) / 2.0f) << i;
    EXPECT_EQ(second[i], value(2 * i + 1)) << i;
  }
  std::filesystem::remove(path);
}

TEST(AudioFiles, StereoIsMixedToOneChannel) {
  const std::string path = TempPath("stereo.wav");
  const float frames[] = {0.2f, 0.4f, -0.5f, 0.1f, 1.0f, 0.0f};
  ASSERT_TRUE(WriteFloatWav(path, 8000, 2, frames, 3));
  auto src = host::OpenAudioSource(path);
  const auto mono = ReadAll(*src);
  ASSERT_EQ(mono.size(), 3u);
  EXPECT_NEAR(mono[0], 0.3f, 1e-6);
  EXPECT_NEAR(mono[1], -0.2f, 1e-6);
  EXPECT_NEAR(mono[2], 0.5f, 1e-6);
  std::filesystem::remove(path);
}

TEST(AudioFiles, PipeStreamHeaderStatesLargestSizesAndReads) {
  // Standard output on a pipe: the stream written there is read by libsndfile to its end.
  host::testing::CapturedStdout captured;
  ASSERT_TRUE(captured.ok());
  {
    auto sink = host::OpenAudioSink("-", 8000);
    std::vector<float> ramp(500);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
    sink->Write(ramp.data(), ramp.size());
  }
  const std::vector<std::uint8_t> bytes = captured.Take(44 + 1000);
  ASSERT_EQ(bytes.size(), 44u + 1000u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  // The 100th sample: 0.1 in 16 bits, little-endian.
  const int v = static_cast<short>(bytes[44 + 200] | (bytes[44 + 201] << 8));
  EXPECT_NEAR(v, 3277, 1);
}

TEST(AudioFiles, WhatCannotBeOpenedIsNamed) {
  const std::string missing = TempPath("nothing-here.wav");
  try {
    host::OpenAudioSource(missing);
    FAIL() << "opened a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nothing-here.wav"), std::string::npos);
  }
  try {
    host::OpenAudioSink("/nonexistent-dir/out.wav", 8000);
    FAIL() << "created a file in a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("out.wav"), std::string::npos);
  }
  try {
    host::OpenAudioSource("no-such-alsa-device-xyz");
    FAIL() << "opened a missing sound device";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-alsa-device-xyz"), std::string::npos);
  }
}

TEST(AudioDevices, AlsaNullDevicePlaysAndCaptures) {
  // The "null" device of ALSA's own configuration stands in for a sound card.
  std::unique_ptr<host::AudioSink> sink;
  try {
    sink = host::OpenAudioSink("null", 8000);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no ALSA null device: " << e.what();
  }
  EXPECT_TRUE(sink->Paced());
  std::vector<float> silence(800);
  sink->Write(silence.data(), silence.size());
  sink->Drain();
  auto src = host::OpenAudioSource("null", 8000);
  EXPECT_TRUE(src->Paced());
  EXPECT_FALSE(src->ended());
  float buf[64];
  EXPECT_LE(src->Read(buf, 64), 64u);
}

// A sound card as USB codecs are: 16-bit stereo only, no float samples. ALSA's own plugins make
// one from a private configuration: capture reads a raw file, playback writes one.
class FileBackedDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = host::testing::MakeTempFolder("audio_alsa");
    captureFile = folder + "/capture.raw";
    playbackFile = folder + "/playback.raw";
    const std::string config = folder + "/asound.conf";
    std::ofstream c(config);
    auto device = [](const std::string& name, const std::string& file, const std::string& direction) {
      // linear: integer formats only, 16-bit underneath; file: the raw data; multi: two channels.
      return "pcm." + name + " { type linear slave { format S16_LE pcm { type file " + direction + " \"" + file +
             "\" format raw slave.pcm { type multi slaves.a.pcm null slaves.a.channels 2 " +
             "bindings.0.slave a bindings.0.channel 0 bindings.1.slave a bindings.1.channel 1 } } } " +
             "hint { show on description \"" + name + " test device\" } }\n";
    };
    // A device that offers only 8-bit mu-law samples, which are not taken as they come: the
    // mulaw plugin over a raw file of 16-bit mono samples.
    auto mulaw = [](const std::string& name, const std::string& file, const std::string& direction) {
      return "pcm." + name + " { type mulaw slave { format S16_LE pcm { type file " + direction + " \"" + file +
             "\" format raw slave.pcm null } } }\n";
    };
    c << "</usr/share/alsa/alsa.conf>\n"
      << device("codec_in", captureFile, "file \"/dev/null\" infile") << device("codec_out", playbackFile, "file")
      << mulaw("mulaw_in", captureFile, "file \"/dev/null\" infile")
      << mulaw("mulaw_out", playbackFile, "file")
      // One that cannot be opened at all: its sound card is not there.
      << "pcm.no_card { type file file \"/dev/null\" slave.pcm { type hw card 99 } }\n";
    c.close();
    environment = std::make_unique<host::testing::ScopedEnvironment>("ALSA_CONFIG_PATH", config);
  }
  void TearDown() override {
    environment.reset();
    std::filesystem::remove_all(folder);
  }

  // Raw 16-bit little-endian stereo frames.
  void WriteCapture(const std::vector<std::pair<int, int>>& frames) const {
    std::string bytes;
    for (auto [l, r] : frames) {
      for (int v : {l, r}) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
      }
    }
    std::ofstream(captureFile, std::ios::binary) << bytes;
  }
  std::vector<std::pair<int, int>> ReadPlayback() const {
    std::ifstream f(playbackFile, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::pair<int, int>> frames;
    auto at = [&b](std::size_t i) {
      return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[i]) | (static_cast<std::uint8_t>(b[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) frames.emplace_back(at(i), at(i + 2));
    return frames;
  }

  std::string folder, captureFile, playbackFile;
  std::unique_ptr<host::testing::ScopedEnvironment> environment;
};

TEST_F(FileBackedDevice, SixteenBitStereoCaptureGivesTheChosenChannel) {
  std::vector<std::pair<int, int>> frames;
  for (int i = 0; i < 400; ++i) frames.emplace_back(i * 50 - 10000, 3000 - i * 10);
  WriteCapture(frames);
  struct Case {
    host::AudioChannel channel;
    const char* what;
  };
  for (const Case& c : {Case{host::AudioChannel::Left, "left"}, Case{host::AudioChannel::Right, "right"},
                        Case{host::AudioChannel::Mixed, "mixed"}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<host::AudioSource> src;
    try {
      src = host::OpenAudioSource("codec_in", 48000, c.channel);
    } catch (const std::runtime_error& e) {
      FAIL() << e.what();
    }
    const std::string how = src->Description();
    EXPECT_NE(how.find("2 channels"), std::string::npos) << how;
    EXPECT_EQ(how.find("FLOAT"), std::string::npos) << how;
    EXPECT_DOUBLE_EQ(src->sampleRate(), 48000);
    std::vector<float> got;
    float buf[128];
    for (int tries = 0; got.size() < frames.size() && tries < 1000; ++tries) {
      const std::size_t n = src->Read(buf, 128);
      got.insert(got.end(), buf, buf + n);
      if (n == 0) host::testing::WaitReadable(src->PollFd(), 10);
    }
    ASSERT_GE(got.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const double l = frames[i].first / 32768.0, r = frames[i].second / 32768.0;
      const double want = c.channel == host::AudioChannel::Left    ? l
                          : c.channel == host::AudioChannel::Right ? r
                                                                   : (l + r) / 2;
      ASSERT_NEAR(got[i], want, 1e-4) << i;
    }
  }
}

TEST_F(FileBackedDevice, SixteenBitStereoPlaybackOnTheChosenChannel) {
  std::vector<float> ramp(480);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f - 0.2f;
  struct Case {
    host::AudioChannel channel;
    bool left, right;
  };
  for (const Case& c : {Case{host::AudioChannel::Left, true, false}, Case{host::AudioChannel::Right, false, true},
                        Case{host::AudioChannel::Mixed, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.channel));
    {
      auto sink = host::OpenAudioSink("codec_out", 48000, c.channel);
      EXPECT_NE(sink->Description().find("2 channels"), std::string::npos) << sink->Description();
      sink->Write(ramp.data(), ramp.size());
      for (int i = 0; i < 100 && sink->Pending() > 0; ++i) host::testing::WaitReadable(-1, 5);
    }
    const auto frames = ReadPlayback();
    ASSERT_GE(frames.size(), ramp.size());
    for (std::size_t i = 0; i < ramp.size(); ++i) {
      const int v = static_cast<int>(std::lround(ramp[i] * 32767.0));
      ASSERT_NEAR(frames[i].first, c.left ? v : 0, 1) << i;
      ASSERT_NEAR(frames[i].second, c.right ? v : 0, 1) << i;
    }
  }
}

// A device whose samples are in none of the formats taken as they come is opened again through
// ALSA's plug layer, which converts: the audio goes both ways, within a mu-law step.
TEST_F(FileBackedDevice, FormatNotTakenGoesThroughThePlugLayer) {
  std::string raw;
  std::vector<float> sent;
  for (int i = 0; i < 4000; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(16000 * std::sin(i * 0.05)));
    sent.push_back(v / 32768.0f);
    raw.push_back(static_cast<char>(v & 0xFF));
    raw.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  std::ofstream(captureFile, std::ios::binary) << raw;
  std::unique_ptr<host::AudioSource> src;
  try {
    src = host::OpenAudioSource("mulaw_in", 48000);
  } catch (const std::runtime_error& e) {
    FAIL() << e.what();
  }
  const std::string how = src->Description();
  EXPECT_EQ(how.rfind("mulaw_in (converted by ALSA's plug layer): ", 0), 0u) << how;
  EXPECT_EQ(how.find("MU_LAW"), std::string::npos) << how;
  EXPECT_DOUBLE_EQ(src->sampleRate(), 48000);
  std::vector<float> got;
  float buf[512];
  for (int tries = 0; got.size() < sent.size() && tries < 1000; ++tries) {
    const std::size_t n = src->Read(buf, 512);
    got.insert(got.end(), buf, buf + n);
    if (n == 0) host::testing::WaitReadable(src->PollFd(), 10);
  }
  ASSERT_GE(got.size(), sent.size());
  // Mu-law keeps about 4 bits of mantissa: a step is at most 1/16 of the value, plus a little.
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_NEAR(got[i], sent[i], std::fabs(sent[i]) / 16 + 0.002) << i;
  src.reset();

  std::unique_ptr<host::AudioSink> sink;
  try {
    sink = host::OpenAudioSink("mulaw_out", 11025);
  } catch (const std::runtime_error& e) {
    FAIL() << e.what();
  }
  EXPECT_EQ(sink->Description().rfind("mulaw_out (converted by ALSA's plug layer): ", 0), 0u) << sink->Description();
  EXPECT_DOUBLE_EQ(sink->sampleRate(), 11025);
  sink->Write(sent.data(), sent.size());
  for (int i = 0; i < 100 && sink->Pending() > 0; ++i) host::testing::WaitReadable(-1, 5);
  sink.reset();
  std::ifstream f(playbackFile, std::ios::binary);
  const std::string played((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(played.size(), 2 * sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(played[2 * i]) |
                                             (static_cast<std::uint8_t>(played[2 * i + 1]) << 8));
    ASSERT_NEAR(v / 32768.0, sent[i], std::fabs(sent[i]) / 16 + 0.002) << i;
  }
}

// Devices that open natively say so without the plug layer; one that cannot be opened either way
// is named, with the way to list the devices.
TEST_F(FileBackedDevice, PlugOnlyWhereNeededAndFailuresNamed) {
  WriteCapture({{0, 0}});
  auto src = host::OpenAudioSource("codec_in", 48000);
  EXPECT_EQ(src->Description().find("plug"), std::string::npos) << src->Description();
  src.reset();
  for (bool capture : {true, false}) {
    try {
      if (capture)
        host::OpenAudioSource("no_card", 48000);
      else
        host::OpenAudioSink("no_card", 48000);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("audio device no_card: ", 0), 0u) << what;
      EXPECT_NE(what.find("--list-audio"), std::string::npos) << what;
    }
  }
}

TEST_F(FileBackedDevice, ListNamesTheDevicesOfTheConfiguration) {
  const std::string list = host::ListAudioDevices();
  const auto capture = list.find("Capture devices");
  const auto playback = list.find("Playback devices");
  ASSERT_NE(capture, std::string::npos) << list;
  ASSERT_NE(playback, std::string::npos) << list;
  EXPECT_NE(list.find("\n  codec_in\n", capture), std::string::npos) << list;
  EXPECT_NE(list.find("codec_in test device"), std::string::npos) << list;
}

// ALSA's null device and the same through its plug layer open at the rate asked for, in a
// format of their choice, and say how.
TEST(AudioDevices, NullAndPlugDevicesOpenAtTheRateAsked) {
  for (const char* name : {"null", "plug:null", "plug:'null'"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<host::AudioSource> src;
    std::unique_ptr<host::AudioSink> sink;
    try {
      src = host::OpenAudioSource(name, 44100);
      sink = host::OpenAudioSink(name, 11025, host::AudioChannel::Right);
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no ALSA null device: " << e.what();
    }
    EXPECT_DOUBLE_EQ(src->sampleRate(), 44100);
    EXPECT_DOUBLE_EQ(sink->sampleRate(), 11025);
    EXPECT_EQ(src->Description().rfind(std::string(name) + ": ", 0), 0u) << src->Description();
    EXPECT_NE(sink->Description().find("11025 Hz"), std::string::npos) << sink->Description();
    std::vector<float> tone(1000, 0.25f);
    sink->Write(tone.data(), tone.size());
    float buf[256];
    EXPECT_LE(src->Read(buf, 256), 256u);
  }
}

TEST(AudioDevices, ErrorsNameTheDeviceAndPointAtTheList) {
  for (bool capture : {true, false}) {
    try {
      if (capture)
        host::OpenAudioSource("no-such-device-here");
      else
        host::OpenAudioSink("no-such-device-here");
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("no-such-device-here"), std::string::npos) << what;
      EXPECT_NE(what.find("--list-audio"), std::string::npos) << what;
    }
  }
}

TEST(AudioFiles, StereoFileGivesTheChosenChannel) {
  const std::string path = TempPath("stereo-choice.wav");
  const float frames[] = {0.2f, 0.4f, -0.5f, 0.1f};
  ASSERT_TRUE(WriteFloatWav(path, 8000, 2, frames, 2));
  auto left = host::OpenAudioSource(path, 48000, host::AudioChannel::Left);
  EXPECT_EQ(ReadAll(*left), (std::vector<float>{0.2f, -0.5f}));
  auto right = host::OpenAudioSource(path, 48000, host::AudioChannel::Right);
  EXPECT_EQ(ReadAll(*right), (std::vector<float>{0.4f, 0.1f}));
  std::filesystem::remove(path);
}

TEST(AudioFiles, OutputCheckRefusesWhatWouldDestroyAFile) {
  const std::string folder = host::testing::MakeTempFolder("audio_check");
  const std::string in = folder + "/in.wav", wav = folder + "/old.wav", text = folder + "/PARMS.RTY",
                    empty = folder + "/empty.wav", link = folder + "/link.wav";
  const float one = 0.1f;
  ASSERT_TRUE(WriteFloatWav(in, 8000, 1, &one, 1));
  ASSERT_TRUE(WriteFloatWav(wav, 8000, 1, &one, 1));
  std::ofstream(text) << "TIME=UTC\r\n";
  std::ofstream(empty).close();
  std::filesystem::create_hard_link(in, link);
  struct Case {
    std::string output, input;
    const char* refusal;  // part of the reason, or null when the output may be written
  };
  const Case cases[] = {
      {folder + "/new.wav", in, nullptr},
      {wav, in, nullptr},
      {empty, in, nullptr},
      {"default", in, nullptr},
      {"-", "-", nullptr},
      {in, in, "audio input as well"},
      {link, in, "audio input as well"},
      {folder + "/./in.wav", in, "audio input as well"},
      {text, in, "not a WAV file"},
      {folder + "/missing/new.wav", in, "cannot make the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string why = host::CheckAudioOutput(c.output, c.input);
    if (!c.refusal)
      EXPECT_EQ(why, "");
    else
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
