// Storage shapes of the per-cell data: one contiguous array over cells 0..nCells per component
// (and per slot for the staged state), so loops over cells vectorise and split across threads.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace dravik {

// Storage of large per-cell arrays. An array of several megabytes is aligned to and advised onto
// transparent huge pages, so the loops over cells do not spend their time on page-table walks;
// smaller ones come from the ordinary heap. Elements are left uninitialised on construction:
// FillCells then writes them in parallel, so each chunk of an array is first touched, and placed
// in memory, by the thread that later works on the same cells.
void* AllocateCells(std::size_t bytes);
void ReleaseCells(void* memory, std::size_t bytes) noexcept;
// Sets bytes 0..bytes-1 of memory from AllocateCells to zero, split across the machine's cores.
void ZeroCells(void* memory, std::size_t bytes);

template <class T>
struct CellAllocator {
  using value_type = T;
  CellAllocator() = default;
  template <class U>
  CellAllocator(const CellAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateCells(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { ReleaseCells(p, n * sizeof(T)); }
  // Default-initialisation leaves a trivial element as it is; every other construction as usual.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const CellAllocator&, const CellAllocator&) { return true; }
};

// A per-cell array over cells 0..nCells.
template <class T>
using CellVector = std::vector<T, CellAllocator<T>>;

// Discards the contents of a and gives it `count` elements, all 0.
template <class T>
void FillCells(CellVector<T>& a, std::size_t count) {
  CellVector<T>().swap(a);  // release the old array before the new one is taken
  a.resize(count);
  ZeroCells(a.data(), count * sizeof(T));
}

// Number of slots of a staged array: 0 = state at the start of a step, 1..4 = the rates of the
// four stages, 5 = the working state.
inline constexpr int kSlots = 6;

// A table indexed (k, c) with k in [lo, hi] and c in [0, nCells]; row k is one contiguous array.
template <class T>
class ComponentArray {
 public:
  ComponentArray() = default;

  // Discards the contents; every element is 0 afterwards. hi < lo gives an empty table.
  void Resize(int lo, int hi, int32_t nCells) {
    lo_ = lo;
    hi_ = hi;
    cells_ = static_cast<std::size_t>(nCells) + 1;
    const std::size_t rows = hi >= lo ? static_cast<std::size_t>(hi - lo + 1) : 0;
    FillCells(data_, rows * cells_);
  }

  int Lo() const { return lo_; }
  int Hi() const { return hi_; }
  // True when (k, c) lies inside the table's bounds.
  bool Contains(int k, int64_t c) const {
    return k >= lo_ && k <= hi_ && c >= 0 && static_cast<std::size_t>(c) < cells_;
  }

  T& operator()(int k, int32_t c) { return data_[Index(k, c)]; }
  const T& operator()(int k, int32_t c) const { return data_[Index(k, c)]; }

  T* Row(int k) { return data_.data() + Index(k, 0); }
  const T* Row(int k) const { return data_.data() + Index(k, 0); }

  std::size_t Bytes() const { return data_.size() * sizeof(T); }

 private:
  std::size_t Index(int k, int32_t c) const {
    assert(Contains(k, c));
    return static_cast<std::size_t>(k - lo_) * cells_ + static_cast<std::size_t>(c);
  }

  int lo_ = 0;
  int hi_ = -1;
  std::size_t cells_ = 0;
  CellVector<T> data_;
};

// A staged table indexed (component, cell, slot); each (component, slot) pair is one contiguous
// array.
template <class T>
class StagedArray {
 public:
  void Resize(int lo, int hi, int32_t nCells) {
    lo_ = lo;
    hi_ = hi;
    cells_ = static_cast<std::size_t>(nCells) + 1;
    const std::size_t comps = hi >= lo ? static_cast<std::size_t>(hi - lo + 1) : 0;
    FillCells(data_, comps * kSlots * cells_);
  }

  int Lo() const { return lo_; }
  int Hi() const { return hi_; }

  T& At(int k, int32_t c, int s) { return data_[Index(k, c, s)]; }
  const T& At(int k, int32_t c, int s) const { return data_[Index(k, c, s)]; }

  // The cells of slot s of component k.
  T* Slot(int k, int s) { return data_.data() + Index(k, 0, s); }
  const T* Slot(int k, int s) const { return data_.data() + Index(k, 0, s); }
  // Distance between the elements (k, c, s) and (k + 1, c, s).
  std::size_t ComponentStride() const { return kSlots * cells_; }

  std::size_t Bytes() const { return data_.size() * sizeof(T); }

 private:
  std::size_t Index(int k, int32_t c, int s) const {
    assert(k >= lo_ && k <= hi_ && c >= 0 && static_cast<std::size_t>(c) < cells_ && s >= 0 &&
           s < kSlots);
    return (static_cast<std::size_t>(k - lo_) * kSlots + static_cast<std::size_t>(s)) * cells_ +
           static_cast<std::size_t>(c);
  }

  int lo_ = 0;
  int hi_ = -1;
  std::size_t cells_ = 0;
  CellVector<T> data_;
};

// Momentum of face (k, c) in slot s, written Mom(k, c, s).
class FaceStaged : public StagedArray<float> {
 public:
  float& operator()(int k, int32_t c, int s) { return At(k, c, s); }
  float operator()(int k, int32_t c, int s) const { return At(k, c, s); }
};

// Mass of species k in cell c in slot s, written SpMass(c, k, s).
class SpeciesStaged : public StagedArray<float> {
 public:
  float& operator()(int32_t c, int k, int s) { return At(k, c, s); }
  float operator()(int32_t c, int k, int s) const { return At(k, c, s); }
};

// Heat content of cell c in slot s, written Heat(c, s).
class CellStaged : public StagedArray<float> {
 public:
  void Resize(int32_t nCells) { StagedArray<float>::Resize(0, 0, nCells); }
  float& operator()(int32_t c, int s) { return At(0, c, s); }
  float operator()(int32_t c, int s) const { return At(0, c, s); }
  float* Slot(int s) { return StagedArray<float>::Slot(0, s); }
  const float* Slot(int s) const { return StagedArray<float>::Slot(0, s); }
};

}  // namespace dravik
