// The textbook program gridsim is measured against: std::cin >> int with the
// default stream settings, the first grid in a vector, doubles out.
#include <iomanip>
#include <iostream>
#include <vector>

int main() {
    long long n = 0, m = 0;
    std::cin >> n >> m;
    std::vector<int> a(static_cast<std::size_t>(n * m));
    for (int& v : a) std::cin >> v;
    long long cnt = 0;
    for (const int v : a) {
        int w = 0;
        std::cin >> w;
        cnt += v == w;
    }
    std::cout << std::fixed << std::setprecision(2) << static_cast<double>(cnt) * 100.0 / static_cast<double>(n * m);
}
