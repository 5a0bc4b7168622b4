// Mem.h - the owning arrays of the zq library.
//
//   ExPtr<T>   the view: element pointer, dimension count, three extents (x fastest)
//   Mem<T>     owns the block behind the pointer; adds `capacity` and the one
//              virtual operation `copy` (a byte copy)
//   Mem1<T>    lists; the only form that copies element by element, so lists
//              of shared pointers, strings and nested arrays are Mem1
//   Mem2<T>    images (width, height)
//   Mem3<T>    voxel grids (x, y, z)
//   MemA<T,N>  N elements stored inline, copied as bytes
//
// Nothing here checks bounds or reports errors: callers check positions before
// they use them. A block grows on demand and never shrinks on a resize; it is
// given up only by clear, release, move assignment, destruction, or when a
// reserve needs more slots. Slots past count() stay constructed and keep their
// last values. Element counts are never stored: count() multiplies the extents.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "zq/BlockAllocator.h"
#include "zq/Vec.h"

namespace zq {

template <class T>
struct ExPtr {
    T* data = nullptr;
    int ndim = 0;
    int dims[3] = {0, 0, 0};
};

template <class T>
class Mem : public ExPtr<T> {
public:
    int capacity = 0;

    Mem() = default;
    Mem(const Mem&) = delete;
    ~Mem() { release(); }

    // Writes n elements from src into elements 0..n-1. Mem: one byte copy.
    virtual void copy(const T* src, int n) {
        if (n > 0 && src != this->data) std::memmove((void*)this->data, (const void*)src, sizeof(T) * size_t(n));
    }

    int count() const {
        if (this->ndim <= 0) return 0;
        int c = 1;
        for (int k = 0; k < this->ndim && k < 3; ++k) c *= this->dims[k];
        return c;
    }

    T* at(int i) const { return this->data + i; }

    // Makes room for n slots; copies the current count() elements from src
    // (which may point into the old block) when src is given.
    void reserve(int n, const T* src) {
        T* old = nullptr;
        bool grew = false;
        if (capacity < n) {
            old = this->data;
            this->data = allocBlock(n);
            capacity = n;
            grew = true;
        }
        if (src) copy(src, count());
        if (grew) freeBlock(old);
    }

    void resize(int nd, const int* ext, const T* src) {
        this->ndim = nd > 1 ? nd : 1;
        for (int k = 0; k < 3; ++k) this->dims[k] = (ext && k < nd) ? ext[k] : 0;
        reserve(count(), src);
    }

    // Releases the block and leaves an empty one-dimensional array.
    void clear() {
        release();
        this->ndim = 1;
    }

    // Releases the block and zeroes the whole header.
    void release() {
        freeBlock(this->data);
        this->data = nullptr;
        this->ndim = 0;
        this->dims[0] = this->dims[1] = this->dims[2] = 0;
        capacity = 0;
    }

    // Takes over the other's block; this array's own block is not released first.
    void takeFrom(Mem& o) {
        this->data = o.data;
        this->ndim = o.ndim;
        for (int k = 0; k < 3; ++k) this->dims[k] = k < o.ndim ? o.dims[k] : 0;
        capacity = o.capacity;
        o.data = nullptr;
        o.ndim = 0;
        o.dims[0] = o.dims[1] = o.dims[2] = 0;
        o.capacity = 0;
    }

    Mem& operator=(const Mem& o) {
        resize(o.ndim, o.dims, o.data);
        return *this;
    }

    Mem& operator=(Mem&& o) noexcept {
        if (this != &o) {
            release();
            takeFrom(o);
        }
        return *this;
    }

    void fill(const T& value) {
        const T v = value;  // a value inside the array reads the same either way
        const int n = count();
        for (int i = 0; i < n; ++i) this->data[i] = v;
    }

    void fillZero() {
        const int n = count();
        if (n > 0) std::memset((void*)this->data, 0, sizeof(T) * size_t(n));
    }

    // Byte array from an int array: (value - offset) * scale, clamped to 0..255.
    template <class U>
    void convert(const Mem<U>& o, double scale, double offset);

protected:
    // Elements that need no constructor or destructor live in plain blocks
    // (BlockAllocator); others are made and destroyed with new[] and delete[].
    static constexpr bool kPlain = std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>;

    static T* allocBlock(int n) {
        if (n <= 0) return nullptr;
        const size_t limit = size_t(-1) / sizeof(T);
        if (size_t(n) > limit) throw std::bad_alloc();
        if constexpr (kPlain)
            return static_cast<T*>(BlockAllocator::allocate(sizeof(T) * size_t(n)));
        else
            return new T[size_t(n)];
    }

    static void freeBlock(T* p) {
        if constexpr (kPlain)
            BlockAllocator::release(p);
        else
            delete[] p;
    }
};

void intToByte(unsigned char* dst, int n, const int* src, float scale, float offset);

template <class T>
template <class U>
void Mem<T>::convert(const Mem<U>& o, double scale, double offset) {
    static_assert(std::is_same_v<T, unsigned char> && std::is_same_v<U, int>);
    this->ndim = o.ndim > 1 ? o.ndim : 1;
    for (int k = 0; k < 3; ++k) this->dims[k] = k < o.ndim ? o.dims[k] : 0;
    reserve(count(), nullptr);
    intToByte(this->data, count(), o.data, float(scale), float(offset));
}

template <class T>
class Mem1 : public Mem<T> {
public:
    Mem1() { this->ndim = 1; }
    explicit Mem1(int n, const T* src = nullptr) {
        this->ndim = 1;
        this->dims[0] = n;
        this->reserve(n, src);
    }
    Mem1(const Mem1& o) : Mem1() { *this = o; }
    Mem1(Mem1&& o) noexcept { this->takeFrom(o); }
    Mem1& operator=(const Mem1& o) {
        Mem<T>::operator=(o);
        return *this;
    }
    Mem1& operator=(Mem1&& o) noexcept {
        Mem<T>::operator=(std::move(o));
        return *this;
    }

    // Element-wise assignment, i rising from 0.
    void copy(const T* src, int n) override {
        for (int i = 0; i < n; ++i) this->data[i] = src[i];
    }

    void resize(int n, const T* src) {
        const int ext[3] = {n, 0, 0};
        Mem<T>::resize(1, ext, src);
    }
    using Mem<T>::resize;

    T* back() const { return this->dims[0] < 1 ? nullptr : this->data + this->dims[0] - 1; }

    // Length 0; a smaller block is replaced by one of n slots, nothing copied.
    void clearReserve(int n) {
        this->dims[0] = 0;
        if (this->capacity < n) {
            T* fresh = Mem<T>::allocBlock(n);
            Mem<T>::freeBlock(this->data);
            this->data = fresh;
            this->capacity = n;
        }
    }

    // Grows the length by n; returns the first new element.
    T* extend(int n) {
        const int L = this->dims[0];
        if (this->capacity < L + n) this->reserve(2 * (L + n), this->data);
        this->dims[0] = L + n;
        return this->data + L;
    }

    void append(const T* src, int n) {
        for (int i = 0; i < n; ++i) {
            const int L = this->dims[0];
            if (this->capacity < L + 1) this->reserve(2 * L + 2, this->data);
            this->data[L] = src[i];
            this->dims[0] = L + 1;
        }
    }
    void append(const Mem<T>& o) { append(o.data, o.count()); }

    // A negative pos counts from the end: -1 appends.
    T* insert(int pos, const T& elm) {
        const int L = this->dims[0];
        const T value = elm;  // the element may live in the block about to be replaced
        if (this->capacity < L + 1) this->reserve(2 * L + 2, this->data);
        this->dims[0] = L + 1;
        if (pos < 0) pos += L + 1;
        for (int k = L; k > pos; --k) this->data[k] = this->data[k - 1];
        this->data[pos] = value;
        return this->data + pos;
    }

    void erase(int i) {
        const int L = this->dims[0];
        for (int k = i; k < L - 1; ++k) this->data[k] = this->data[k + 1];
        if (L > 0) this->dims[0] = L - 1;
    }

    // Palettes: n white entries whose surface parameters are 0.
    void reset(int n)
        requires std::is_same_v<T, Material>
    {
        this->ndim = 1;
        this->dims[0] = n;
        this->dims[1] = this->dims[2] = 0;
        this->reserve(n, nullptr);
        this->fillZero();
        for (int i = 0; i < n; ++i) this->data[i].r = this->data[i].g = this->data[i].b = this->data[i].a = 1.0f;
    }
};

template <class T>
class Mem2 : public Mem<T> {
public:
    Mem2() { this->ndim = 2; }
    Mem2(int w, int h, const T* src = nullptr) {
        this->ndim = 2;
        this->dims[0] = w;
        this->dims[1] = h;
        this->reserve(w * h, src);
    }
    Mem2(const Mem2& o) : Mem2() { *this = o; }
    Mem2(Mem2&& o) noexcept { this->takeFrom(o); }
    Mem2& operator=(const Mem2& o) {
        Mem<T>::operator=(o);
        return *this;
    }
    Mem2& operator=(Mem2&& o) noexcept {
        Mem<T>::operator=(std::move(o));
        return *this;
    }

    void resize(int w, int h, const T* src) {
        this->ndim = 2;
        this->dims[0] = w;
        this->dims[1] = h;
        this->dims[2] = 0;
        this->reserve(w * h, src);
    }
    using Mem<T>::resize;
};

template <class T>
class Mem3 : public Mem<T> {
public:
    Mem3() { this->ndim = 3; }
    Mem3(const Mem3& o) : Mem3() { *this = o; }
    Mem3(Mem3&& o) noexcept { this->takeFrom(o); }
    Mem3& operator=(const Mem3& o) {
        Mem<T>::operator=(o);
        return *this;
    }
    Mem3& operator=(Mem3&& o) noexcept {
        Mem<T>::operator=(std::move(o));
        return *this;
    }
};

template <class T, int N>
struct MemA {
    T v[N];
    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
};

// The source reordered: element i is src[pos[i]], for count(src) elements.
template <class T>
Mem1<T> gather(const Mem1<T>& src, const Mem1<int>& pos) {
    const int n = src.count();
    Mem1<T> out(n);
    for (int i = 0; i < n; ++i) out.data[i] = src.data[pos.data[i]];
    return out;
}

}  // namespace zq
