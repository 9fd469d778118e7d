#include "report/SystemsReport.h"

#include <sstream>

#include "report/JsonOut.h"

namespace {

// "profile": NAME as the writer escapes it.
std::string ProfileMember(const std::string& name) {
    std::ostringstream one;
    {
        CJsonOut json(one, true);
        json.StartObject();
        json.Text("profile", name);
        json.EndObject();
    }
    std::string text = one.str();  // {"profile":...}\n
    while (!text.empty() && (text.back() == '\n' || text.back() == '}')) text.pop_back();
    return text.substr(1);
}

}  // namespace

void CSystemsReport::WriteText(std::ostream& out, const std::vector<Section>& sections) {
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i) out << "\n";
        out << "System " << sections[i].m_strProfile << "\n" << sections[i].m_strReport;
    }
}

void CSystemsReport::WriteJson(std::ostream& out, const std::vector<Section>& sections) {
    out << "{\n  \"systems\": [";
    for (size_t i = 0; i < sections.size(); ++i) {
        out << (i ? ",\n" : "\n") << "    {";
        const std::string& report = sections[i].m_strReport;
        // The report's lines between its opening and closing braces: its
        // members, two levels deeper now. A text never holds a new line
        // (the writer escapes it), so lines are members' lines.
        const size_t open = report.find('{');
        const size_t close = report.rfind('}');
        std::string body = open != std::string::npos && close != std::string::npos && close > open
                               ? report.substr(open + 1, close - open - 1)
                               : std::string();
        while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
        out << "\n      " << ProfileMember(sections[i].m_strProfile);
        if (body.find_first_not_of(" \n") != std::string::npos) out << ",";
        std::istringstream lines(body);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out << "\n    " << line;
        out << "\n    }";
    }
    out << "\n  ]\n}\n";
}
