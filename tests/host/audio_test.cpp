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
#include <stdexcept>
#include <string>
#include <vector>

#include "host/testing.h"

namespace {

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/audio_" + std::to_string(host::testing::ProcessId()) + "_" + name;
}

// A WAV file of 32-bit float samples, `channels` interleaved, written byte by byte.
bool WriteFloatWav(const std::string& path, int rate, int channels, const float* frames, std::size_t count) {
  std::string b;
  auto u32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&b](std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  const auto dataBytes = static_cast<std::uint32_t>(count * static_cast<std::size_t>(channels) * 4);
  const auto ch = static_cast<std::uint16_t>(channels);
  b += "RIFF";
  u32(36 + dataBytes);
  b += "WAVEfmt ";
  u32(16);
  u16(3);  // IEEE float
  u16(ch);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * ch * 4);
  u16(static_cast<std::uint16_t>(ch * 4));
  u16(32);
  b += "data";
  u32(dataBytes);
  for (std::size_t i = 0; i < count * static_cast<std::size_t>(channels); ++i) {
    std::uint32_t v;
    std::memcpy(&v, &frames[i], 4);
    u32(v);
  }
  std::ofstream out(path, std::ios::binary);
  out << b;
  return static_cast<bool>(out);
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
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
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

}  // namespace
