// Small signal-processing pieces shared by the modulator, the demodulator and their tests:
// vector registers and a complex FFT.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace modem {

// One 16-byte vector register of floats (four) or doubles (two).
template <class T>
struct Vector16;
template <>
struct Vector16<float> {
  using Type = float __attribute__((vector_size(16)));
};
template <>
struct Vector16<double> {
  using Type = double __attribute__((vector_size(16)));
};

// Complex FFT of a power-of-two size (decimation in time), e^{-j2pi kn/N}, in float or double.
// The first two stages are one radix-4 pass that also does the bit reversal where the samples
// are read; each later stage's twiddles lie one after another, so that its butterflies run
// over contiguous runs of real and imaginary parts and vectorize.
template <class T>
class Fft {
 public:
  using Complex = std::complex<T>;
  explicit Fft(std::size_t size = 1) : size_(size) {
    // Twiddles of the stages of half length 4, 8, ..., size/2 in turn: e^{-j2pi k/(2h)}, k < h.
    for (std::size_t h = 4; h < size; h <<= 1) {
      for (std::size_t k = 0; k < h; ++k) {
        const std::complex<double> w = std::polar(1.0, -std::numbers::pi * double(k) / double(h));
        twiddleRe_.push_back(static_cast<T>(w.real()));
        twiddleIm_.push_back(static_cast<T>(w.imag()));
      }
    }
    reversed_.resize(size);
    for (std::size_t i = 1, j = 0; i < size; ++i) {
      std::size_t bit = size / 2;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      reversed_[i] = j;
    }
  }
  std::size_t size() const { return size_; }

  // `x`: size() samples, replaced by their transform.
  void Transform(Complex* x) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (i < reversed_[i]) std::swap(x[i], x[reversed_[i]]);
    }
    // Interleaved: the real parts two Ts apart, the imaginary parts one after them.
    T* parts = reinterpret_cast<T*>(x);
    FirstStages<2>([&](std::size_t i) { return x[i]; }, parts, parts + 1);
    LaterStages<2>(parts, parts + 1);
  }

  // The transform of size() samples, the n-th of which `sample(n)` gives (each asked for once,
  // in no particular order), into `re` and `im` (size() each), in natural order.
  template <class Sample>
  void Transform(Sample&& sample, T* re, T* im) const {
    FirstStages<1>([&](std::size_t i) { return Complex(sample(reversed_[i])); }, re, im);
    LaterStages<1>(re, im);
  }

 private:
  // The two stages of half length 1 and 2 on the bit-reversed samples `at(i)`, written to the
  // parts `re`/`im` `S` Ts apart. A size under 4 has one stage or none.
  template <std::size_t S, class At>
  void FirstStages(At&& at, T* re, T* im) const {
    if (size_ < 4) {
      if (size_ == 2) {
        const Complex u = at(0), v = at(1);
        re[0] = u.real() + v.real(), im[0] = u.imag() + v.imag();
        re[S] = u.real() - v.real(), im[S] = u.imag() - v.imag();
      } else if (size_ == 1) {
        const Complex u = at(0);
        re[0] = u.real(), im[0] = u.imag();
      }
      return;
    }
    for (std::size_t i = 0; i < size_; i += 4) {
      const Complex x0 = at(i), x1 = at(i + 1), x2 = at(i + 2), x3 = at(i + 3);
      const T ar = x0.real() + x1.real(), ai = x0.imag() + x1.imag();
      const T br = x0.real() - x1.real(), bi = x0.imag() - x1.imag();
      const T cr = x2.real() + x3.real(), ci = x2.imag() + x3.imag();
      const T dr = x2.real() - x3.real(), di = x2.imag() - x3.imag();
      // The second stage's twiddles are 1 and -j.
      re[S * i] = ar + cr, im[S * i] = ai + ci;
      re[S * (i + 1)] = br + di, im[S * (i + 1)] = bi - dr;
      re[S * (i + 2)] = ar - cr, im[S * (i + 2)] = ai - ci;
      re[S * (i + 3)] = br - di, im[S * (i + 3)] = bi + dr;
    }
  }

  template <std::size_t S>
  void LaterStages(T* re, T* im) const {
    const T* wr = twiddleRe_.data();
    const T* wi = twiddleIm_.data();
    for (std::size_t h = 4; h < size_; wr += h, wi += h, h <<= 1) {
      for (std::size_t g = 0; g < size_; g += 2 * h) {
        Butterflies<S>(re + S * g, im + S * g, re + S * (g + h), im + S * (g + h), wr, wi, h);
      }
    }
  }

  // `h` butterflies of the pairs a[k], b[k] with twiddles w[k]; the four runs do not overlap.
  // `h` is a multiple of four: on contiguous parts they go a vector's width at a time.
  template <std::size_t S>
  static void Butterflies(T* __restrict ar, T* __restrict ai, T* __restrict br, T* __restrict bi,
                          const T* __restrict wr, const T* __restrict wi, std::size_t h) {
    if constexpr (S == 1) {
      using V = typename Vector16<T>::Type;
      constexpr std::size_t kN = sizeof(V) / sizeof(T);
      auto load = [](const T* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
      };
      auto store = [](T* p, V v) { std::memcpy(p, &v, sizeof v); };
      for (std::size_t k = 0; k < h; k += kN) {
        const V xr = load(br + k), xi = load(bi + k), cr = load(wr + k), ci = load(wi + k);
        const V tr = xr * cr - xi * ci, ti = xr * ci + xi * cr;
        const V ur = load(ar + k), ui = load(ai + k);
        store(ar + k, ur + tr);
        store(ai + k, ui + ti);
        store(br + k, ur - tr);
        store(bi + k, ui - ti);
      }
    } else {
      for (std::size_t k = 0; k < h; ++k) {
        const T tr = br[S * k] * wr[k] - bi[S * k] * wi[k];
        const T ti = br[S * k] * wi[k] + bi[S * k] * wr[k];
        const T ur = ar[S * k], ui = ai[S * k];
        ar[S * k] = ur + tr;
        ai[S * k] = ui + ti;
        br[S * k] = ur - tr;
        bi[S * k] = ui - ti;
      }
    }
  }

  std::size_t size_;
  std::vector<T> twiddleRe_, twiddleIm_;  // the later stages', one stage after another
  std::vector<std::size_t> reversed_;     // each index bit-reversed, worked out once
};

}  // namespace modem
