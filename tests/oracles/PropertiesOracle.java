// Reads each file named on the command line with java.util.Properties.load
// (bytes as ISO 8859-1) and prints what it loaded, so that a test can compare
// another reader's table with it. One block per file, in argument order:
//
//   file <index> <entries>            then one line per entry, sorted by key:
//   <key> <value>                     each as 4-digit hex UTF-16 units, "." if empty
//
// or "file <index> error <exception class>" when load throws. An argument
// "@<list>" stands for the files named in <list>, one per line, so that a
// batch of any size fits on a command line.
//
//   java PropertiesOracle.java <file>... | @<list>
import java.io.BufferedOutputStream;
import java.io.FileInputStream;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

public class PropertiesOracle {
  private static String hex(String s) {
    if (s.isEmpty()) return ".";
    StringBuilder out = new StringBuilder(s.length() * 4);
    for (int i = 0; i < s.length(); i++) {
      out.append(String.format("%04x", (int) s.charAt(i)));
    }
    return out.toString();
  }

  public static void main(String[] args) throws Exception {
    List<String> files = new ArrayList<>();
    for (String arg : args) {
      if (arg.startsWith("@")) {
        files.addAll(Files.readAllLines(Paths.get(arg.substring(1)), StandardCharsets.UTF_8));
      } else {
        files.add(arg);
      }
    }
    PrintStream out = new PrintStream(new BufferedOutputStream(System.out), false, "US-ASCII");
    for (int i = 0; i < files.size(); i++) {
      Properties properties = new Properties();
      try (InputStream in = new FileInputStream(files.get(i))) {
        properties.load(in);
      } catch (IllegalArgumentException e) {
        out.println("file " + i + " error " + e.getClass().getName());
        continue;
      }
      TreeMap<String, String> sorted = new TreeMap<>();
      for (Map.Entry<Object, Object> e : properties.entrySet()) {
        sorted.put((String) e.getKey(), (String) e.getValue());
      }
      out.println("file " + i + " " + sorted.size());
      for (Map.Entry<String, String> e : sorted.entrySet()) {
        out.println(hex(e.getKey()) + " " + hex(e.getValue()));
      }
    }
    out.flush();
  }
}
