{ Variant arithmetic and comparison across kinds }
var a, b, e;
begin
  a := 1; b := 2.5;
  PrintLn(a + b);
  PrintLn(a * b);
  PrintLn(b > a);
  PrintLn(b - 0.5);
  a := 'abc'; b := 'abd';
  PrintLn(a < b);
  PrintLn(a = 'abc');
  a := 0;
  PrintLn(a = nil);
  PrintLn(e = nil);
  PrintLn(e = Unassigned);
  a := True;
  PrintLn(a and False);
  PrintLn(a or False);
  PrintLn(not a);
  a := 10; b := 4;
  PrintLn(a / b);
  b := 3;
  PrintLn(a / b);
  a := '12';
  PrintLn(a = 12);
  a := 2.0;
  PrintLn(a * 3);
end.
