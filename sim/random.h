#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

// A seeded random source whose every result is fixed by the seed on every
// platform: std::mt19937_64 is specified bit for bit, and the distributions
// below are our own (the standard ones differ between libraries).
//
// Each part of the world draws from its own stream, named by a label, so a
// change in how one file is written leaves the others as they were.
class cSimRandom {
 public:
  cSimRandom(uint64_t Seed, std::string_view Stream) : Engine(Mix(Seed, Stream)) {}

  uint64_t Next() { return Engine(); }

  // 0 <= result < Count, without modulo bias. Count must be positive.
  uint64_t Below(uint64_t Count) {
    // Reject the top partial block of the 64-bit range.
    uint64_t Limit = UINT64_MAX - (UINT64_MAX % Count + 1) % Count;
    uint64_t Value;
    do Value = Engine();
    while (Value > Limit);
    return Value % Count;
  }

  // Lo <= result <= Hi.
  int Between(int Lo, int Hi) {
    if (Hi <= Lo) return Lo;
    return Lo + static_cast<int>(Below(static_cast<uint64_t>(Hi - Lo) + 1));
  }

  // 0 <= result < 1, from the top 53 bits.
  double Unit() { return static_cast<double>(Engine() >> 11) * 0x1.0p-53; }

  bool Chance(double Probability) { return Unit() < Probability; }

  template <typename T>
  const T& Pick(const std::vector<T>& Items) {
    return Items[Below(Items.size())];
  }
  template <typename T, size_t N>
  const T& Pick(const T (&Items)[N]) {
    return Items[Below(N)];
  }

  // An index into Weights, each chosen in proportion to its weight.
  size_t Weighted(const std::vector<int>& Weights) {
    int Total = 0;
    for (int W : Weights) Total += W;
    int Roll = static_cast<int>(Below(static_cast<uint64_t>(Total)));
    for (size_t I = 0; I < Weights.size(); ++I) {
      if (Roll < Weights[I]) return I;
      Roll -= Weights[I];
    }
    return Weights.size() - 1;
  }

  // Fisher-Yates with our own index choice.
  template <typename T>
  void Shuffle(std::vector<T>& Items) {
    for (size_t I = Items.size(); I > 1; --I) std::swap(Items[I - 1], Items[Below(I)]);
  }

 private:
  static uint64_t Mix(uint64_t Seed, std::string_view Stream) {
    uint64_t Hash = 0xcbf29ce484222325ULL;  // FNV-1a of the label
    for (char C : Stream) {
      Hash ^= static_cast<unsigned char>(C);
      Hash *= 0x100000001b3ULL;
    }
    // splitmix64 finaliser, so nearby seeds give unrelated streams.
    uint64_t Z = Seed ^ Hash;
    Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebULL;
    return Z ^ (Z >> 31);
  }

  std::mt19937_64 Engine;
};
