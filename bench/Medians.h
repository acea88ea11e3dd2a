#pragma once

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

// Medians of several timings taken side by side in one loop.
class TMedians {
public:
    void Add(const std::string& name, double value) { values_[name].push_back(value); }
    double Of(const std::string& name) {
        std::vector<double>& v = values_[name];
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

private:
    std::unordered_map<std::string, std::vector<double>> values_;
};
