program exceptions;
var
  log: string;
  a, b, i: Integer;

procedure Early;
begin
  try
    log := log + 'a';
    exit;
  finally
    log := log + 'f';
  end;
end;

function SafeDiv(p, q: Integer): Integer;
begin
  try
    Result := p div q;
  except
    Result := -1;
  end;
end;

begin
  log := '';
  Early;
  PrintLn(log);
  PrintLn(SafeDiv(10, 3));
  PrintLn(SafeDiv(10, 0));
  a := 1; b := 0;
  try
    PrintLn(a div b);
    PrintLn('not here');
  except
    PrintLn('caught ' + ExceptionMessage);
  end;
  try
    try
      a := a mod b;
    finally
      PrintLn('finally first');
    end;
  except
    PrintLn('then except');
  end;
  try
    try
      a := a div b;
    except
      PrintLn('inner');
      raise;
    end;
  except
    PrintLn('outer ' + ExceptionMessage);
  end;
  log := '';
  for i := 1 to 5 do
    try
      if i = 3 then break;
      log := log + 'b';
    finally
      log := log + 'F';
    end;
  PrintLn(log);
end.
