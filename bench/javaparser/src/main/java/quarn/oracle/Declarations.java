// Lists the declarations of every .java file under the given directories, as JavaParser sees
// them, one tab-separated line each: path, kind, qualified name, first line, last line,
// visibility. Files JavaParser rejects give one line: path, "ERROR", the first problem.
package quarn.oracle;

import com.github.javaparser.JavaParser;
import com.github.javaparser.ParseResult;
import com.github.javaparser.ParserConfiguration;
import com.github.javaparser.Problem;
import com.github.javaparser.TokenRange;
import com.github.javaparser.ast.CompilationUnit;
import com.github.javaparser.ast.ImportDeclaration;
import com.github.javaparser.ast.Modifier;
import com.github.javaparser.ast.Node;
import com.github.javaparser.ast.NodeList;
import com.github.javaparser.ast.PackageDeclaration;
import com.github.javaparser.ast.body.AnnotationDeclaration;
import com.github.javaparser.ast.body.ClassOrInterfaceDeclaration;
import com.github.javaparser.ast.body.ConstructorDeclaration;
import com.github.javaparser.ast.body.EnumDeclaration;
import com.github.javaparser.ast.body.FieldDeclaration;
import com.github.javaparser.ast.body.MethodDeclaration;
import com.github.javaparser.ast.body.RecordDeclaration;
import com.github.javaparser.ast.body.TypeDeclaration;
import com.github.javaparser.ast.body.VariableDeclarator;
import java.io.BufferedWriter;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

public final class Declarations {
  private final BufferedWriter out;
  private String path;

  private Declarations(BufferedWriter out) {
    this.out = out;
  }

  public static void main(String[] args) throws IOException {
    ParserConfiguration config = new ParserConfiguration()
        .setLanguageLevel(ParserConfiguration.LanguageLevel.JAVA_25)
        .setCharacterEncoding(StandardCharsets.UTF_8);
    JavaParser parser = new JavaParser(config);
    BufferedWriter out = new BufferedWriter(new OutputStreamWriter(System.out, StandardCharsets.UTF_8));
    Declarations declarations = new Declarations(out);
    for (String root : args) {
      List<Path> files;
      try (Stream<Path> walk = Files.walk(Paths.get(root))) {
        files = walk.filter(p -> p.toString().endsWith(".java")).sorted().collect(Collectors.toList());
      }
      for (Path file : files) declarations.list(parser, file);
    }
    out.flush();
  }

  private void list(JavaParser parser, Path file) throws IOException {
    path = file.toString();
    ParseResult<CompilationUnit> result = parser.parse(file);
    if (!result.isSuccessful() || result.getResult().isEmpty()) {
      String problem = result.getProblems().isEmpty() ? "no result" : describe(result.getProblem(0));
      out.write(path + "\tERROR\t" + problem.replace('\n', ' ').replace('\t', ' ') + "\n");
      return;
    }
    result.getResult().get().walk(Node.TreeTraversal.PREORDER, this::visit);
  }

  private static String describe(Problem problem) {
    String line = problem.getLocation().flatMap(TokenRange::toRange).map(r -> "line " + r.begin.line + ": ")
        .orElse("");
    return line + problem.getMessage();
  }

  private void visit(Node node) {
    try {
      if (node instanceof TypeDeclaration) {
        TypeDeclaration<?> type = (TypeDeclaration<?>) node;
        emit(typeKind(type), qualified(node, type.getNameAsString()), node, visibility(type.getModifiers()));
      } else if (node instanceof MethodDeclaration) {
        MethodDeclaration method = (MethodDeclaration) node;
        emit("method", qualified(node, method.getNameAsString()), node, visibility(method.getModifiers()));
      } else if (node instanceof ConstructorDeclaration) {
        ConstructorDeclaration constructor = (ConstructorDeclaration) node;
        emit("constructor", qualified(node, constructor.getNameAsString()), node,
            visibility(constructor.getModifiers()));
      } else if (node instanceof FieldDeclaration) {
        FieldDeclaration field = (FieldDeclaration) node;
        // Only the written modifiers count: an interface constant without them is a property.
        boolean constant = has(field.getModifiers(), Modifier.Keyword.STATIC)
            && has(field.getModifiers(), Modifier.Keyword.FINAL);
        for (VariableDeclarator variable : field.getVariables()) {
          emit(constant ? "constant" : "property", qualified(node, variable.getNameAsString()), node,
              visibility(field.getModifiers()));
        }
      } else if (node instanceof ImportDeclaration) {
        emit("import", ((ImportDeclaration) node).getNameAsString(), node, "private");
      } else if (node instanceof PackageDeclaration) {
        emit("module", ((PackageDeclaration) node).getNameAsString(), node, "public");
      }
    } catch (IOException e) {
      throw new java.io.UncheckedIOException(e);
    }
  }

  private static String typeKind(TypeDeclaration<?> type) {
    if (type instanceof ClassOrInterfaceDeclaration) {
      return ((ClassOrInterfaceDeclaration) type).isInterface() ? "interface" : "class";
    }
    if (type instanceof EnumDeclaration) return "enum";
    if (type instanceof RecordDeclaration) return "struct";
    if (type instanceof AnnotationDeclaration) return "annotation";
    return "type";
  }

  // Enclosing type declarations name a member; methods, anonymous class bodies and enum
  // constant bodies do not.
  private static String qualified(Node node, String own) {
    Deque<String> parts = new ArrayDeque<>();
    parts.addFirst(own);
    for (Node up = node.getParentNode().orElse(null); up != null; up = up.getParentNode().orElse(null)) {
      if (up instanceof TypeDeclaration) parts.addFirst(((TypeDeclaration<?>) up).getNameAsString());
    }
    return String.join(".", parts);
  }

  private static boolean has(NodeList<Modifier> modifiers, Modifier.Keyword keyword) {
    return modifiers.stream().anyMatch(m -> m.getKeyword() == keyword);
  }

  private static String visibility(NodeList<Modifier> modifiers) {
    if (has(modifiers, Modifier.Keyword.PUBLIC)) return "public";
    if (has(modifiers, Modifier.Keyword.PRIVATE)) return "private";
    return "internal";
  }

  private void emit(String kind, String name, Node node, String visibility) throws IOException {
    int first = node.getBegin().map(p -> p.line).orElse(0);
    int last = node.getEnd().map(p -> p.line).orElse(0);
    out.write(path + "\t" + kind + "\t" + name + "\t" + first + "\t" + last + "\t" + visibility + "\n");
  }
}
